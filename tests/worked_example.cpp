#include "worked_example.h"

#include "dataset_rows.h"

namespace kelvane::test {

std::vector<std::vector<double>> worked_rows() {
    std::vector<std::vector<double>> rows;
    for (std::size_t k = 0; k < worked_sequences.size(); ++k) {
        rows.emplace_back(worked_sequences[k].begin(), worked_sequences[k].end());
        rows.back().insert(rows.back().end(), {1, worked_identifiers[k]});
    }
    return rows;
}

substitute::dataset worked_example_and(const std::vector<double> &trailing, const std::string &name) {
    auto rows = worked_rows();
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].push_back(trailing.at(k));
    return sequences(rows, name);
}

std::filesystem::path worked_result_file(const std::string &name) {
    return std::filesystem::path(KELVANE_TEST_DATA) / "worked_example" / name;
}

} // namespace kelvane::test
