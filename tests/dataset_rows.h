// Datasets from rows of numbers, for the tests and the cross-platform dump.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "substitute/substitute_host.h"

namespace kelvane::test {

using substitute::dataset;

// One row per observation: T states, the weight, the identifier; named s1..sT, w, id.
dataset sequences(const std::vector<std::vector<double>> &rows);
// The same with one more variable after the identifier, named `trailing`, holding the rows' last values.
dataset sequences(const std::vector<std::vector<double>> &rows, const std::string &trailing);

// The rows without their last value, the trailing variable's.
std::vector<std::vector<double>> without_trailing(std::vector<std::vector<double>> rows);

// The rows as a CSV file, named as `sequences` names them: numbers in their
// shortest text, missing values as their codes (`.`, `.a`, ...).
std::string csv_text(const std::vector<std::vector<double>> &rows);

// The rows of a CSV file of numbers below its header line (CR LF line ends too).
std::vector<std::vector<double>> read_csv_rows(const std::filesystem::path &path);

} // namespace kelvane::test
