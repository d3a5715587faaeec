// Reading back what the plugin wrote to its substitution file, for the tests
// that compare it with the run's values: the states in its order, the cost
// matrix of every time point and the transition rates of every step.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "output/page/page_model.h"

namespace kelvane::test {

// The costs as the page draws them.
using substitution_costs = page::state_costs;

struct substitution_file_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file of a run with sequences of `length` time points. Throws
// substitution_file_error naming the line when the file is not what the plugin
// writes: every cost block 1 to T and every transition block once.
substitution_costs read_substitution_file(const std::filesystem::path &path, int length);

} // namespace kelvane::test
