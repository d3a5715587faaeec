// kelvane-run --groups VAR --quality FILE: the grouping's indices and tests as
// CSV, against the plain computation over the same dissimilarities, with and
// without permutations, and the flags' refusals.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <sstream>

#include "quality_reference.h"
#include "tool.h"

namespace kelvane::test {
namespace {

// Constant sequences: two that differ are 8 apart. A = B in group 1, C and D in
// group 2, weights 1, 2, 1, 3; E's group is missing, so it is left out of the run.
const std::string grouped_csv = "s1,s2,w,id,g\n1,1,1,11,1\n1,1,2,12,1\n2,2,1,13,2\n3,3,3,14,2\n3,3,1,15,.\n";

grouped_matrix hand_matrix() {
    grouped_matrix g;
    g.n = 4, g.group_count = 2;
    g.groups = {0, 0, 1, 1};
    g.weights = {1, 2, 1, 3};
    g.d.assign(16, 8.0f);
    for (std::size_t k = 0; k < 4; ++k) g.d[k * 4 + k] = 0;
    g.d[0 * 4 + 1] = g.d[1 * 4 + 0] = 0;
    return g;
}

struct quality_cells {
    std::vector<std::string> statistics, values, p_values;
};

quality_cells read_quality(const std::filesystem::path &path) {
    std::istringstream lines(read_file(path));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "statistic,value,p_value");
    quality_cells cells;
    while (std::getline(lines, line)) {
        const std::size_t first = line.find(','), second = line.find(',', first + 1);
        cells.statistics.push_back(line.substr(0, first));
        cells.values.push_back(line.substr(first + 1, second - first - 1));
        cells.p_values.push_back(line.substr(second + 1));
    }
    return cells;
}

double number(const std::string &text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
    return value;
}

tool_result run_grouping(const scratch_folder &folder, std::vector<std::string> more) {
    write_text(folder.path() / "data.csv", grouped_csv);
    std::vector<std::string> arguments = {(folder.path() / "data.csv").string(), "s1", "s2", "w", "id", "--groups", "g",
                                          "--quality", (folder.path() / "quality.csv").string(), "--no-matrix"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return run_tool(arguments);
}

TEST(QualityFile, IndicesAndTestsOfTheGrouping) {
    scratch_folder folder;
    const tool_result result = run_grouping(folder, {});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    const quality_cells cells = read_quality(folder.path() / "quality.csv");
    EXPECT_EQ(cells.statistics, (std::vector<std::string>{"asw", "asww", "ch", "chsq", "r2", "r2sq", "pbc", "hg", "hgsd",
                                                          "hc", "pseudo_f", "pseudo_fbf", "pseudo_r2", "bartlett",
                                                          "levene"}));
    const reference_quality q = reference_grouping_quality(hand_matrix());
    const reference_discrepancy t = reference_discrepancy_test(hand_matrix());
    const double expected[] = {q.asw,       q.asww,         q.ch,          q.chsq,     q.r2,
                               q.r2sq,      q.pbc,          q.hg,          q.hgsd,     q.hc,
                               t.pseudo_f,  t.pseudo_fbf,   t.pseudo_r2,   t.bartlett, t.levene};
    ASSERT_EQ(cells.values.size(), std::size(expected));
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(cells.statistics[k]);
        if (std::isfinite(expected[k])) EXPECT_TRUE(close(number(cells.values[k]), expected[k])) << cells.values[k];
        else EXPECT_EQ(cells.values[k], "") << "no finite value: an empty cell";
        EXPECT_EQ(cells.p_values[k], "") << "no permutations";
    }
    EXPECT_EQ(cells.values[10], cells.values[2]) << "pseudo-F is ch";
    EXPECT_NE(result.out.find("Number of sequences: 4\n"), std::string::npos) << result.out;
}

TEST(QualityFile, PermutationsGiveThePValuesOfTheSeed) {
    const auto p_values = [](const char *seed) {
        scratch_folder folder;
        const tool_result result = run_grouping(folder, {"--permutations", "20", "--seed", seed});
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        return read_quality(folder.path() / "quality.csv");
    };
    const quality_cells first = p_values("3");
    ASSERT_EQ(first.p_values.size(), 15u);
    for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(first.p_values[k], "") << first.statistics[k] << ": an index, no test";
    for (std::size_t k = 10; k < 15; ++k) {
        SCOPED_TRACE(first.statistics[k]);
        if (first.values[k].empty()) continue; // no statistic, no p-value to read
        const double p = number(first.p_values[k]);
        EXPECT_GE(p, 1.0 / 20);
        EXPECT_LE(p, 1.0);
    }
    const quality_cells again = p_values("3");
    EXPECT_EQ(again.values, first.values);
    EXPECT_EQ(again.p_values, first.p_values);
}

TEST(QualityFile, FlagsThatNeedTheirPartner) {
    struct refused_flags {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<refused_flags> cases = {
        {{"--groups", "g"}, "--groups requires --quality"},
        {{"--quality", "@/q.csv"}, "--quality requires --groups"},
        {{"--permutations", "5"}, "--permutations requires --groups"},
        {{"--seed", "5"}, "--seed requires --clara or --groups"},
        {{"--groups", "nothere", "--quality", "@/q.csv"}, "--groups nothere: variable not found"},
    };
    for (const refused_flags &c : cases) {
        SCOPED_TRACE(c.message);
        scratch_folder folder;
        write_text(folder.path() / "data.csv", grouped_csv);
        std::vector<std::string> arguments = {(folder.path() / "data.csv").string(), "s1", "s2", "w", "id"};
        for (std::string argument : c.arguments) {
            if (argument.starts_with("@")) argument = folder.path().string() + argument.substr(1);
            arguments.push_back(argument);
        }
        const tool_result result = run_tool(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_NE((result.out + result.err).find(c.message), std::string::npos) << result.out << result.err;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "q.csv"));
    }
}

} // namespace
} // namespace kelvane::test
