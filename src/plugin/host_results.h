// What a run leaves in the host beside the dissimilarities: the costs matrix,
// the centre or cluster variable and the scalars. Every store is checked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/host_services.h"
#include "output/window/messages.h"
#include "plugin/host_data.h"
#include "sequence/centre.h"
#include "sequence/clara.h"
#include "sequence/cost_matrices.h"
#include "sequence/dissimilarity.h"
#include "sequence/state_table.h"

namespace kelvane {

// One element of a host matrix; a refusal stops the run with the host's code.
// In line: the pair loops call it for every pair.
inline void store_element(const char *matrix, int row, int column, float d) {
    if (int code = SF_mat_store(matrix, row, column, d); code != 0) throw store_refused(matrix, row, column, code);
}

// Element (t, (a-1)S + b) of the matrix is the cost between states a and b at time t.
void store_costs(const std::string &matrix, const cost_matrices &costs);

// dc_i into the trailing variable of every selected observation.
void store_centre(const sequence_layout &layout, const std::vector<int> &observations, const centre_result &centre);

// Each cluster number (1..k) into the trailing variable of every selected observation.
void store_clusters(const sequence_layout &layout, const std::vector<int> &observations, const clara_result &result);

// STUB_medoid1.._medoidk (observation numbers), STUB_cost and STUB_silhouette.
void save_cluster_scalars(const std::string &stub, const clara_result &result, const std::vector<int> &observations);

// STUB_min, _max, _mean, _count, _states, _state1..S, and with a centre _medoid and _discrepancy.
void save_summary_scalars(const std::string &stub, const run_summary &summary, const state_table &alphabet,
                          const std::vector<int> &observations, const std::optional<centre_result> &centre);

} // namespace kelvane
