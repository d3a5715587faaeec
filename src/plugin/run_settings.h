// What a call asks for: the two arguments, then the further option words
// (`name` or `name=value`, plugin/option_words.h), each at most once.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/modes/mode_facts.h"
#include "plugin/option_words.h"
#include "sequence/clara.h"
#include "sequence/discrepancy_analysis.h"
#include "sequence/normalisation.h"

namespace kelvane {

struct run_settings {
    bool write_files = true;
    bool store_matrix = true;
    std::string output_prefix;
    std::string matrix_name;
    run_mode mode = run_mode::every_pair;
    normalisation norm = normalisation::none;
    std::string scalar_stub;  // `scalars=`; empty: no scalars
    std::string costs_matrix; // `costs=`; empty: the costs go to no matrix
    clara_settings clara;     // with run_mode::clusters: `clara=`, `samples=`, `samplesize=`, `seed=`
    discrepancy_settings discrepancy; // with run_mode::groups: `permutations=`, `seed=`
    std::string report_file;  // `report=`; empty: no page
    std::string labels_macro; // `labels=`: the macro holding the states' value labels; empty: none
    std::string context_macro; // `context=`: the macro telling the page what the caller knows; empty: none
    std::uint64_t rate_window = 0; // `window=`: the time points on either side each rate is smoothed over; 0: none
    bool in_double = false;        // `double`: rates, costs and dissimilarities in double precision

    // The marker of `ref`, or the variable `centre` or `clara` fills, follows the identifier.
    bool has_trailing_variable() const { return kelvane::has_trailing_variable(mode); }
};

// The arguments as settings; a word that is unknown, malformed, given twice or
// that contradicts another stops the run (r(198)) before anything is read.
run_settings parse_settings(int argc, char *argv[]);

} // namespace kelvane
