// What a call asks for: the two arguments, then the further option words
// (`name` or `name=value`), each at most once.
#pragma once

#include <string>

#include "sequence/clara.h"
#include "sequence/normalisation.h"

namespace kelvane {

enum class run_mode {
    every_pair,    // the lower triangle: every pair of selected sequences
    to_references, // `ref`: every sequence against each reference
    with_centre,   // `centre`: every pair, and each sequence's distance to the centre
    clusters,      // `clara=k`: every sequence against the medoids of k clusters found by sampling
};

// The option word that asks for a mode ("" for every pair).
const char *mode_word(run_mode mode);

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
    std::string report_file;  // `report=`; empty: no page
    std::string labels_macro; // `labels=`: the macro holding the states' value labels; empty: none
    std::string context_macro; // `context=`: the macro telling the page what the caller knows; empty: none

    // The marker of `ref`, or the variable `centre` or `clara` fills, follows the identifier.
    bool has_trailing_variable() const { return mode != run_mode::every_pair; }
};

// The longest macro name the host takes (a local's with its leading underscore).
constexpr std::size_t max_macro_name = 32;

// The longest scalar stub: STUB_discrepancy, the longest name, stays within the host's 32 characters.
constexpr std::size_t max_scalar_stub = 20;

// The arguments as settings; a word that is unknown, malformed, given twice or
// that contradicts another stops the run (r(198)) before anything is read.
run_settings parse_settings(int argc, char *argv[]);

} // namespace kelvane
