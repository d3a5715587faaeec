// The dissimilarities of a run, each one normalised, then stored in the host
// matrix, written to the distance list and counted in the summary.
#pragma once

#include <vector>

#include "output/files/staged_files.h"
#include "plugin/break_poll.h"
#include "plugin/run_settings.h"
#include "sequence/centre.h"
#include "sequence/clara.h"
#include "sequence/dissimilarity.h"
#include "sequence/normalisation.h"
#include "sequence/value_histogram.h"

namespace kelvane {

struct pair_phase {
    const run_settings &settings;
    const sequence_data &data;
    const cost_matrices &costs;
    const row_kernel_entry &kernel;
    normalisation_scale scale;
    staged_files &files;
    break_poll &poll;
    value_histogram *histogram = nullptr; // counts every value for the report= page; none: no page
};

// Every pair (m, n), m > n, into element (m, n); each row also to the centre's sums when given.
run_summary every_pair(const pair_phase &phase, centre_sums *centre);

struct clustering {
    clara_result clusters;
    run_summary summary; // of each sequence's distance to its own medoid
};

// k medoids by sampling; every sequence m against the c-th medoid into element
// (m, c), and one line per sequence, to its own medoid, in the distance list.
clustering clusters_by_samples(const pair_phase &phase, const clara_settings &settings);

// Every sequence m against the r-th reference into element (m, r), m ascending then r.
run_summary to_references(const pair_phase &phase, const std::vector<std::size_t> &references);

} // namespace kelvane
