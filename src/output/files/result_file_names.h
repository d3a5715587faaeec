// The three result files' names after the prefix, in the order a run writes them: one place for the
// plugin, the tool and the benchmarks.
#pragma once

namespace kelvane {

inline constexpr const char *substitution_file_name = "substitution.dat";
inline constexpr const char *distance_list_name = "distancelist.dat";
inline constexpr const char *identifier_file_name = "idmapping.dat";
inline constexpr const char *result_file_names[] = {substitution_file_name, distance_list_name, identifier_file_name};

} // namespace kelvane
