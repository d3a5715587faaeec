// The worked example, the dataset whose every number is worked by hand:
// A = 1 1 2, B = 1 2 2, C = 2 2 1, weights 1, identifiers 11, 12, 13. From time
// 1 to 2 half of state 1 moves to 2, nobody leaves 2; from 2 to 3 all of 1 moves
// to 2 and half of 2 to 1. Costs: 4 - 2(0.5) = 3 at time 1, 4 - (1 + 0.5 + 0.5)
// = 2 at time 2, 4 - 2(1.5) = 1 at time 3; d(B,A) = 2, d(C,A) = 3 + 2 + 1 = 6,
// d(C,B) = 4; M = 3 + 2 + 1 = 6. Its result files are in tests/data/worked_example/;
// examples/worked_example.csv and .dta hold it, written from here by generate-examples.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "substitute/substitute_host.h"

namespace kelvane::test {

inline constexpr std::array<std::array<int, 3>, 3> worked_sequences = {{{1, 1, 2}, {1, 2, 2}, {2, 2, 1}}};
inline constexpr std::array<double, 3> worked_identifiers = {11, 12, 13};
// The substitution costs between the two states at times 1 to 3.
inline constexpr std::array<double, 3> worked_costs = {3, 2, 1};

// A row per sequence: its states, the weight, the identifier.
std::vector<std::vector<double>> worked_rows();
// The example with a trailing variable of that name, holding a value per observation.
substitute::dataset worked_example_and(const std::vector<double> &trailing, const std::string &name);
// Its result file of that name, as the plugin writes it.
std::filesystem::path worked_result_file(const std::string &name);

} // namespace kelvane::test
