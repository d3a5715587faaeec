// The report= page of a plugin run: the shared HTML page, from what the run
// holds (its sequences, costs and rates, summary, the histogram counted in the
// pair loop, the centre or the references), written beside the result files
// and put in place with them.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "output/files/staged_files.h"
#include "sequence/centre.h"
#include "sequence/clara.h"
#include "sequence/cost_matrices.h"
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

struct run_page {
    std::vector<std::string> arguments; // as the call gave them
    std::string output_prefix;          // empty when the call writes no result files
    std::string report_path;
    int in_first = 0, in_last = 0;
    int trailing_variable = 0; // the marker's or the centre's variable, or 0
    const char *trailing_role = "";
    std::string shown_text; // the Results window's text of the run
    const sequence_data *data = nullptr;
    const cost_phase *phase = nullptr;
    const run_summary *summary = nullptr;
    const value_histogram *histogram = nullptr;
    normalisation norm = normalisation::none;
    std::string labels_macro; // the macro the labels came from, or empty
    std::map<double, std::string> labels;
    run_context context;
    const std::vector<std::size_t> *references = nullptr; // 0-based sequences, or none
    const centre_result *centre = nullptr;
    const clara_result *clusters = nullptr;
};

// The whole page.
std::string run_page_text(const run_page &run);

// The page under a temporary name from `files`, put in place when they are.
void write_run_page(staged_files &files, const std::string &path, const std::string &text);

} // namespace kelvane
