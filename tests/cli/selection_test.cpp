// The variable list, the in-range and the if-variable, each against the same
// selection made by hand.
#include <gtest/gtest.h>

#include <sstream>

#include "tool.h"

namespace kelvane::test {
namespace {

struct sequence_row {
    std::string states[3];
    std::string weight, identifier, keep;
};

// Three states over three times, so the costs depend on which sequences are selected.
const std::vector<sequence_row> rows = {
    {{"1", "1", "2"}, "1", "11", "1"},  {{"1", "2", "2"}, "2", "12", "0"}, {{"2", "2", "3"}, "1", "13", "2"},
    {{"3", "1", "1"}, "1", "14", "."},  {{"2", "3", "3"}, "3", "15", "1"}, {{"1", "3", "2"}, "1", "16", ".a"},
    {{"3", "3", "1"}, "0.5", "17", "1"}};

// The rows as CSV, in the given column order; `indices` (1-based) keeps only those rows.
std::string as_csv(const std::vector<std::string> &columns, const std::vector<int> &indices = {}) {
    std::ostringstream text;
    for (std::size_t k = 0; k < columns.size(); ++k) text << (k ? "," : "") << columns[k];
    text << '\n';
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!indices.empty() && std::find(indices.begin(), indices.end(), static_cast<int>(r + 1)) == indices.end())
            continue;
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const std::string &name = columns[k];
            const sequence_row &row = rows[r];
            text << (k ? "," : "")
                 << (name == "w" ? row.weight : name == "id" ? row.identifier : name == "keep" ? row.keep
                     : name == "x" ? "9" : row.states[name[1] - '1']);
        }
        text << '\n';
    }
    return text.str();
}

struct run_view {
    std::string report;
    std::string matrix;
};

run_view run_with(const scratch_folder &folder, const std::string &csv, const std::vector<std::string> &extra) {
    const std::filesystem::path data = folder.path() / "data.csv";
    const std::filesystem::path matrix = folder.path() / "D.csv";
    write_text(data, csv);
    std::vector<std::string> arguments = {data.string(), "--matrix-out", matrix.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const tool_result result = run_tool(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    return {result.out, read_file(matrix)};
}

TEST(VariableList, NamesAndRangesFollowTheListNotTheDataset) {
    struct list_case {
        std::vector<std::string> columns;
        std::vector<std::string> words;
    };
    const std::vector<list_case> cases = {
        {{"s1", "s2", "s3", "w", "id"}, {}},
        {{"id", "x", "s1", "s2", "s3", "w"}, {"s1-s3", "w", "id"}},
        {{"id", "x", "s1", "s2", "s3", "w"}, {"s1", "-", "s3", "w", "id"}},
        {{"s3", "w", "s1", "id", "x", "s2"}, {"s1", "s2", "s3", "w", "id"}},
        {{"s1", "s2", "s3", "w", "id"}, {"s1", "s2-s3", "w-id"}}};
    scratch_folder folder;
    const run_view expected = run_with(folder, as_csv({"s1", "s2", "s3", "w", "id"}), {"s1", "s2", "s3", "w", "id"});
    EXPECT_NE(expected.report.find("Length of sequences: 3"), std::string::npos);
    for (const list_case &c : cases) {
        const run_view actual = run_with(folder, as_csv(c.columns), c.words);
        EXPECT_EQ(actual.report, expected.report) << testing::PrintToString(c.words);
        EXPECT_EQ(actual.matrix, expected.matrix) << testing::PrintToString(c.words);
    }
}

TEST(Selection, InRangeAndIfMatchTheSameObservationsTakenByHand) {
    const std::vector<std::pair<std::vector<std::string>, std::vector<int>>> cases = {
        {{"--in", "2/5"}, {2, 3, 4, 5}},
        {{"--in", "3/-2"}, {3, 4, 5, 6}},
        {{"--in", "-3/L"}, {5, 6, 7}},
        {{"--in", "f/3"}, {1, 2, 3}},
        {{"--if", "keep"}, {1, 3, 5, 7}},
        {{"--if", "keep", "--in", "2/6"}, {3, 5}}};
    const std::vector<std::string> columns = {"keep", "s1", "s2", "s3", "w", "id"};
    const std::vector<std::string> list = {"s1-s3", "w", "id"};
    scratch_folder folder;
    for (const auto &[selection, kept] : cases) {
        std::vector<std::string> arguments = list;
        arguments.insert(arguments.end(), selection.begin(), selection.end());
        const run_view selected = run_with(folder, as_csv(columns), arguments);
        const run_view by_hand = run_with(folder, as_csv(columns, kept), list);
        EXPECT_NE(by_hand.report.find("Number of sequences: " + std::to_string(kept.size())), std::string::npos);
        EXPECT_EQ(selected.report, by_hand.report) << testing::PrintToString(selection);
        EXPECT_EQ(selected.matrix, by_hand.matrix) << testing::PrintToString(selection);
    }
}

} // namespace
} // namespace kelvane::test
