// What each mode is, as plain data with nothing but the standard library, so
// that kelvane-run and the tests include it without the host or the plugin's
// code: the role of the variable after the identifier and the shape of the
// dissimilarities' matrix. What a mode does is in plugin/modes/<mode>.cpp.
#pragma once

#include <string_view>

#include "plugin/option_words.h"

namespace kelvane {

// The columns of the dissimilarities' matrix (its rows: one per observation up to the last of the in-range).
enum class matrix_columns {
    pairs,      // one per observation up to the last but one: the lower triangle
    references, // one per reference, known once the markers are read
    clusters,   // one per cluster, known from clara=K
};

struct mode_fact {
    run_mode mode;
    std::string_view trailing_role;  // what the variable after the identifier is, as the page names it; "" for none
    std::string_view added_variable; // the variable kelvane-run adds to receive the result; "" when none or the caller names it
    matrix_columns columns;
};

inline constexpr mode_fact mode_facts[] = {
    {run_mode::every_pair, "", "", matrix_columns::pairs},
    {run_mode::to_references, "reference marker", "", matrix_columns::references},
    {run_mode::with_centre, "centre", "_centre", matrix_columns::pairs},
    {run_mode::clusters, "cluster", "_cluster", matrix_columns::clusters},
};

constexpr const mode_fact &fact_of(run_mode mode) {
    for (const mode_fact &fact : mode_facts)
        if (fact.mode == mode) return fact;
    return mode_facts[0];
}

// The mode reads or fills the variable after the identifier.
constexpr bool has_trailing_variable(run_mode mode) { return !fact_of(mode).trailing_role.empty(); }

} // namespace kelvane
