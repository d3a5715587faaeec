// A finished run as the report= page takes it: the call's words and what they
// set, what the caller told of the run, the labels, the text shown, and the
// run's own values (referred to, not copied: they live until the page is
// written). plugin/run.cpp makes it once, after the identifier file;
// output/page/page_model.h turns it into what the page says.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "sequence/centre.h"
#include "sequence/channels.h"
#include "sequence/clara.h"
#include "sequence/cost_matrices.h"
#include "sequence/discrepancy_analysis.h"
#include "sequence/dissimilarity.h"
#include "sequence/normalisation.h"
#include "sequence/sequence_data.h"
#include "sequence/value_histogram.h"

namespace kelvane {

// What the caller knows of the run and the plugin does not (`context=`), each
// piece empty when not told.
struct run_context {
    std::string dataset;             // the dataset's name or path
    std::vector<std::string> states; // a name per state variable, or none
    std::string weight, identifier;
    std::string trailing;            // the variable after the identifier (marker, centre, clusters)
    std::string selection;           // how the caller selected the observations ("--in 2/5")
    std::string labels;              // where the states' labels come from, or why there are none
    std::vector<std::string> files;  // the caller's own files of the run
};

// The call as the plugin read it.
struct run_call {
    std::vector<std::string> arguments; // as the call gave them
    std::string output_prefix;          // empty when the call writes no result files
    std::string report_path;
    int in_first = 0, in_last = 0;
    int trailing_variable = 0;     // the marker's, centre's or clusters' variable, or 0
    std::string trailing_role;     // how the page names that variable
    normalisation norm = normalisation::none;
    std::string labels_macro;      // the macro the labels came from, or empty
};

// What the mode found beyond the dissimilarities: nothing (every pair), the
// references (0-based sequences, in the order of the data), the centre, the clusters, the grouping or the range of k.
using mode_result = std::variant<std::monostate, const std::vector<std::size_t> *, const centre_result *,
                                 const clara_result *, const grouping_analysis *, const clara_range_result *>;

// With channels: each channel's block as a run of its own, its costs, and how they combine.
struct channel_record {
    const std::vector<sequence_data> &channels;
    const std::vector<cost_phase> &phases;
    const channel_combination &combination;
};

struct run_record {
    run_call call;
    run_context context;
    std::map<double, std::string> labels; // each state value's label, missing codes by their exact value
    std::string shown_text;               // the Results window's text of the run, from the banner on
    const sequence_data &data;
    const cost_phase &phase;
    const run_summary &summary;
    const value_histogram &histogram; // the values the summary covers, counted in the pass
    mode_result result;
    const channel_record *channels = nullptr; // none: a run of one channel, `data` and `phase` its own
};

} // namespace kelvane
