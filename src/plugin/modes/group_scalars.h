// The scalars the groups mode leaves under scalars=STUB, as plain data with
// nothing but the standard library, so that the plugin, kelvane-run and the
// package's tests name them alike: each index (STUB_asw), each statistic of
// the test with its p-value (STUB_levene, STUB_levene_p), the number of groups
// (STUB_groups) and each group's value, n, W and s² (STUB_gv1, STUB_gn1, ...).
#pragma once

#include <string_view>

namespace kelvane {

// A result as the results name it (a row of the quality file, a column of the command's matrix) and
// its scalar's suffix after "STUB_".
struct named_scalar {
    std::string_view name;
    std::string_view scalar;
};

// The ten indices, in the order of the Quality line and the quality file.
inline constexpr std::string_view quality_index_names[] = {"asw", "asww", "ch",  "chsq", "r2",
                                                           "r2sq", "pbc", "hg", "hgsd", "hc"};

// The test's statistics, each with STUB_<scalar>_p; pseudo-Fbf's is shorter so that its p-value's
// name stays within the host's 32 characters.
inline constexpr named_scalar discrepancy_statistic_scalars[] = {{"pseudo_f", "pseudo_f"},
                                                                 {"pseudo_fbf", "pseudo_bf"},
                                                                 {"pseudo_r2", "pseudo_r2"},
                                                                 {"bartlett", "bartlett"},
                                                                 {"levene", "levene"}};
inline constexpr std::string_view p_value_suffix = "_p";

inline constexpr std::string_view group_count_scalar = "groups";
// Each group's, as STUB_<scalar><g> for g = 1 .. STUB_groups in ascending order of the values: with
// the longest stub, 9 digits of g.
inline constexpr named_scalar group_column_scalars[] = {{"group", "gv"}, {"n", "gn"}, {"W", "gw"}, {"s2", "gs"}};

} // namespace kelvane
