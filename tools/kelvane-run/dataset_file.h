// Reading a dataset file, CSV or Stata .dta, into the substitute host's dataset.
#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "substitute/substitute_host.h"

namespace kelvane::run_tool {

using substitute::dataset;
using substitute::host_matrix;
using substitute::variable;

// A dataset file that cannot be used; the message names the file and, where it
// can, the line and the variable.
struct input_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct loaded_dataset {
    dataset data;
    // Per variable: why it holds no numbers (a string variable, a CSV column
    // with text), or empty for a numeric variable.
    std::vector<std::string> not_numeric;
    // Per variable: the name of its .dta value label set, or empty (always empty for CSV).
    std::vector<std::string> label_sets;
    // The .dta's value label sets by name: the host's value (missing codes included) to its label.
    std::map<std::string, std::map<double, std::string>> value_labels;
};

// The labels of the state codes: a .dta's value labels when every state variable
// carries the same label set, only those of the codes the observations (1-based) hold
// there; otherwise none, and `why_none` says why.
struct state_labels {
    std::string set_name;
    std::map<double, std::string> labels;
    std::string why_none; // empty when labels are used, or when the file has none at all
};
state_labels labels_of_states(const loaded_dataset &loaded, const std::vector<int> &state_positions,
                              const std::vector<int> &observations);

enum class file_format { csv, dta };

// A .dta file is recognised by its first bytes, then by its extension; anything else is CSV.
file_format detect_format(const std::filesystem::path &path);

// Throws input_error. A .dta string variable, or a CSV column with a cell that is
// not a number, becomes a string variable; every other missing value is the host's code.
loaded_dataset read_dataset(const std::filesystem::path &path, char csv_delimiter = ',');

} // namespace kelvane::run_tool
