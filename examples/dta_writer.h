// Writing a Stata .dta file (format 118) with ReadStat: the examples and the
// tool's tests make their datasets with it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelvane::dta {

enum class dta_storage { byte_type, int_type, long_type, float_type, double_type, string_type };

// A numeric column holds `numbers` (missing codes included), a string column `texts`.
struct dta_column {
    std::string name;
    dta_storage storage;
    std::vector<double> numbers;
    std::vector<std::string> texts;
};

// Throws std::runtime_error. Every column must have the same number of values.
void write_dta(const std::filesystem::path &path, const std::vector<dta_column> &columns);

} // namespace kelvane::dta
