// What a run leaves in the host beside the dissimilarities: the costs matrix,
// the trailing variable and the scalars. Every store is checked.
#pragma once

#include <string>
#include <vector>

#include "host/host_services.h"
#include "output/window/messages.h"
#include "plugin/host_data.h"
#include "sequence/cost_matrices.h"
#include "sequence/dissimilarity.h"
#include "sequence/state_table.h"

namespace kelvane {

// One element of a host matrix; a refusal stops the run with the host's code.
// In line: the pair loops call it for every pair.
inline void store_element(const char *matrix, int row, int column, double d) {
    if (int code = SF_mat_store(matrix, row, column, d); code != 0) throw store_refused(matrix, row, column, code);
}

// Element (t, (a-1)S + b) of the matrix is the cost between states a and b at time t.
template <typename Value>
void store_costs(const std::string &matrix, const cost_matrices_of<Value> &costs);

// The host holds no infinity or NaN: those become its missing value.
double host_number(double value);

// value_of(k) into the trailing variable at the k-th selected observation.
template <typename ValueOf>
void store_trailing(const sequence_layout &layout, const std::vector<int> &observations, ValueOf value_of) {
    const int variable = layout.trailing_variable();
    for (std::size_t k = 0; k < observations.size(); ++k)
        if (int code = SF_vstore(variable, observations[k], value_of(k)); code != 0)
            throw value_store_refused(variable, observations[k], code);
}

// The scalar STUB + suffix; a refusal stops the run with the host's code.
void save_scalar(const std::string &stub, const std::string &suffix, double value);

// STUB_min, _max, _mean, _count, _states, _state1..S (a mode's own scalars follow: plugin/modes/).
void save_summary_scalars(const std::string &stub, const run_summary &summary, const state_table &alphabet);

} // namespace kelvane
