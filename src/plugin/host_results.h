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

// One element of a table of results, in double.
inline void store_table_element(const char *matrix, int row, int column, double value) {
    if (int code = SF_mat_store(matrix, row, column, value); code != 0) throw store_refused(matrix, row, column, code);
}

// Element (t, first_column - 1 + (a-1)S + b) of the matrix is the cost between states a and b at time t.
template <typename Value>
void store_costs(const std::string &matrix, const cost_matrices_of<Value> &costs, int first_column = 1);
// With channels: each channel's costs in turn (in the run's precision), channel c's S_c² columns after those before it.
template <typename Value>
void store_channel_costs(const std::string &matrix, const std::vector<cost_phase> &phases);

// The host holds no infinity or NaN: those become its missing value.
double host_number(double value);

// value_of(k) into the trailing variable (or the one `offset` places after it) at the k-th selected observation.
template <typename ValueOf>
void store_trailing(const sequence_layout &layout, const std::vector<int> &observations, ValueOf value_of,
                    int offset = 0) {
    const int variable = layout.trailing_variable() + offset;
    for (std::size_t k = 0; k < observations.size(); ++k)
        if (int code = SF_vstore(variable, observations[k], value_of(k)); code != 0)
            throw value_store_refused(variable, observations[k], code);
}

// The scalar STUB + suffix; a refusal stops the run with the host's code.
void save_scalar(const std::string &stub, const std::string &suffix, double value);

// STUB_min, _max, _mean, _count, _states, _state1..S (a mode's own scalars follow: plugin/modes/).
void save_summary_scalars(const std::string &stub, const run_summary &summary, const state_table &alphabet);
// With channels: STUB_min, _max, _mean, _count, _channels, then for each channel c
// STUB_c<c>_states and STUB_c<c>_state1..S_c.
void save_channel_summary_scalars(const std::string &stub, const run_summary &summary,
                                  const std::vector<sequence_data> &channels);

} // namespace kelvane
