// The plugin's result files read back and held against the run's own values: the
// costs of substitution.dat against those the run's page drew, every line of
// distancelist.dat against the matrix the plugin stored in the tool's host (as
// --matrix-out writes it), idmapping.dat against the identifiers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <utility>

#include "page_marks.h"
#include "substitution_file.h"
#include "tool.h"

namespace kelvane::test {
namespace {

std::vector<std::string> words_of(const std::string &text, char separator) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; std::getline(in, word, separator);)
        if (!word.empty()) words.push_back(word);
    return words;
}

std::string six_decimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// The full matrix file: the identifiers, then a row per observation.
struct matrix_csv {
    std::vector<std::string> identifiers;
    std::vector<std::vector<double>> rows;
};

matrix_csv read_matrix_csv(const std::string &text) {
    matrix_csv matrix;
    const std::vector<std::string> lines = words_of(text, '\n');
    std::vector<std::string> header = words_of(lines.at(0), ',');
    matrix.identifiers.assign(header.begin() + 1, header.end());
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> cells = words_of(lines[k], ',');
        std::vector<double> row;
        for (std::size_t c = 1; c < cells.size(); ++c) row.push_back(std::stod(cells[c]));
        matrix.rows.push_back(std::move(row));
    }
    return matrix;
}

// mvad's first 80 careers: 72 time points, 6 states, sample weights; in single precision or with --double.
void expect_files_hold_the_runs_values(bool in_double) {
    SCOPED_TRACE(in_double ? "--double" : "single precision");
    scratch_folder folder;
    const std::string data = (std::filesystem::path(KELVANE_TEST_DATA) / "mvad" / "mvad.csv").string();
    std::vector<std::string> arguments = {data, "s1-s72", "w", "id", "--in", "1/80", "--prefix", folder.prefix(),
                                          "--matrix-out", folder.prefix() + "D.csv", "--full", "--report",
                                          folder.prefix() + "page.html"};
    if (in_double) arguments.emplace_back("--double");
    const tool_result result = run_tool(arguments);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const std::string page = read_file(folder.path() / "page.html");
    const matrix_csv matrix = read_matrix_csv(read_file(folder.path() / "D.csv"));
    ASSERT_EQ(matrix.rows.size(), 80u);

    // The states in the run's order, and each pair's costs over time as the run drew them.
    substitution_costs file;
    ASSERT_NO_THROW(file = read_substitution_file(folder.path() / "substitution.dat", 72));
    ASSERT_EQ(file.codes, values_of(page_marks(page, "chrono-layer"), "data-code"));
    std::map<std::string, int> state_of;
    for (int k = 0; k < file.states(); ++k) state_of[file.codes[static_cast<std::size_t>(k)]] = k;
    const auto series = page_marks(page, "cost-series");
    ASSERT_EQ(series.size(), static_cast<std::size_t>(file.states() * (file.states() - 1) / 2));
    for (const mark_attributes &pair : series) {
        const std::vector<std::string> codes = words_of(pair.at("data-pair"), ' ');
        const std::vector<std::string> costs = words_of(pair.at("data-costs"), ' ');
        ASSERT_EQ(codes.size(), 2u);
        ASSERT_EQ(costs.size(), 72u);
        const int i = state_of.at(codes[0]), j = state_of.at(codes[1]);
        for (int t = 1; t <= 72; ++t) {
            EXPECT_EQ(six_decimals(file.cost(t, i, j)), costs[static_cast<std::size_t>(t - 1)]) << pair.at("data-pair") << " t " << t;
            EXPECT_EQ(file.cost(t, j, i), file.cost(t, i, j)) << pair.at("data-pair") << " t " << t;
            EXPECT_EQ(file.cost(t, i, i), 0.0) << codes[0] << " t " << t;
        }
    }

    // Every pair once, m after n, its dissimilarity the stored one to the file's six decimals.
    std::istringstream list(read_file(folder.path() / "distancelist.dat"));
    std::vector<std::vector<bool>> seen(80, std::vector<bool>(80));
    std::size_t lines = 0;
    for (std::string line; std::getline(list, line); ++lines) {
        int m = 0, n = 0;
        double d = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %lf", &m, &n, &d), 3) << line;
        ASSERT_TRUE(n >= 1 && m > n && m <= 80) << line;
        EXPECT_FALSE(seen[m - 1][n - 1]) << line;
        seen[m - 1][n - 1] = true;
        const double stored = matrix.rows[m - 1][n - 1];
        EXPECT_NEAR(d, stored, 5e-7 + 1e-7 * std::abs(stored)) << line;
    }
    EXPECT_EQ(lines, 80u * 79u / 2u);

    // Each observation's number and identifier.
    const std::vector<std::string> mapping = words_of(read_file(folder.path() / "idmapping.dat"), '\n');
    ASSERT_EQ(mapping.size(), 80u);
    for (std::size_t k = 0; k < mapping.size(); ++k)
        EXPECT_EQ(words_of(mapping[k], ' '), (std::vector<std::string>{std::to_string(k + 1), matrix.identifiers[k]}));
}

TEST(ResultFiles, ReadBackTheyHoldTheRunsValues) {
    expect_files_hold_the_runs_values(false);
    expect_files_hold_the_runs_values(true);
}

} // namespace
} // namespace kelvane::test
