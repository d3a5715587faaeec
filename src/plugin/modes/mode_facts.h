// What each mode is, as plain data with nothing but the standard library, so
// that kelvane-run and the tests include it without the host or the plugin's
// code: the role of the variable after the identifier and the shape of the
// dissimilarities' matrix. What a mode does is in plugin/modes/<mode>.cpp.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "plugin/option_words.h"

namespace kelvane {

// The columns of the dissimilarities' matrix (its rows: one per observation up to the last of the in-range).
enum class matrix_width {
    pairs,      // one per observation up to the last but one: the lower triangle
    references, // one per reference, known once the markers are read
    clusters,   // one per cluster, known from clara=K
};

struct mode_fact {
    run_mode mode;
    std::string_view trailing_role;  // what the variable after the identifier is, as the page names it; "" for none
    std::string_view added_variable; // the variable kelvane-run adds to receive the result; "" when none or the caller names it
    matrix_width width;
    bool missing_trailing_unselects = false; // an observation whose trailing variable is missing is left out
};

inline constexpr mode_fact mode_facts[] = {
    {run_mode::every_pair, "", "", matrix_width::pairs},
    {run_mode::to_references, "reference marker", "", matrix_width::references},
    {run_mode::with_centre, "centre", "_centre", matrix_width::pairs},
    {run_mode::clusters, "cluster", "_cluster", matrix_width::clusters},
    {run_mode::groups, "group", "", matrix_width::pairs, true},
};

// A row per mode, in run_mode's order, so that a mode is its row's place.
constexpr bool rows_in_mode_order() {
    for (std::size_t k = 0; k < std::size(mode_facts); ++k)
        if (static_cast<std::size_t>(mode_facts[k].mode) != k) return false;
    return static_cast<std::size_t>(run_mode::groups) + 1 == std::size(mode_facts);
}
static_assert(rows_in_mode_order(), "mode_facts: one row per run_mode, in its order");

constexpr const mode_fact &fact_of(run_mode mode) { return mode_facts[static_cast<std::size_t>(mode)]; }

// The columns of clara=A-B's quality table, a row per k: the matrix's, the
// quality file's before its medoids, and the scalars' names after STUB_k<k>_.
inline constexpr std::string_view cluster_quality_columns[] = {"k",  "avgdist", "ams",   "pbm",
                                                               "db", "xb",      "ari08", "jc08"};

// The mode reads or fills the variable after the identifier.
constexpr bool has_trailing_variable(run_mode mode) { return !fact_of(mode).trailing_role.empty(); }

} // namespace kelvane
