// The command's variable list and selection of observations, as Stata reads them.
#pragma once

#include <string>
#include <vector>

#include "tools/kelvane-run/dataset_file.h"

namespace kelvane::run_tool {

// Dataset positions (0-based) of the words: names, or `a-b` for the variables
// from a to b in dataset order (also written `a - b`); no words means every
// variable. Throws input_error for an unknown name or a reversed range.
std::vector<int> resolve_variable_list(const dataset &data, const std::vector<std::string> &words);

// Throws input_error naming the variable and its use unless it holds numbers.
void require_numeric(const loaded_dataset &loaded, int position, const std::string &use);

struct in_range {
    int first; // 1-based, inclusive
    int last;
};

// "F/L" or "F": each a number (a negative one counts back from the last
// observation, -1 being the last), `f` or `l`. Throws input_error.
in_range parse_in_range(const std::string &text, int observations);

// One flag per observation: the variable is neither 0 nor missing there.
std::vector<bool> nonzero_and_present(const variable &condition);

// The observation numbers the plugin sees selected, in order; no flags select all.
std::vector<int> selected_observations(in_range range, const std::vector<bool> &condition);

} // namespace kelvane::run_tool
