// The input formats and the matrix file.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <sstream>

#include "host/missing_value.h"
#include "reference_run.h"
#include "tool.h"

namespace kelvane::test {
namespace {

using dta::dta_storage;

// `.` (an empty cell) and `.a` must reach the plugin as missing codes; the name column is unused.
const std::string mixed_csv = "name,s1,s2,s3,w,id\n"
                              "ann,1,1,2,1.5,11\n"
                              "bob,1,,2,1,12\n"
                              "cyd,2,2,1,0.5,13\n"
                              "dan,.a,2,2,2,14\n";

// The four rows of mixed_csv given column by column, each numeric column in another storage type,
// so one run reads byte, int, float, double and long. The two must be changed together, or the
// comparison below fails.
std::vector<dta::dta_column> mixed_dta() {
    // Code 0 is ".", the empty s2 cell of bob, and code 1 is ".a", the s1 cell of dan.
    const double dot = missing_code(0), a = missing_code(1);
    return {{"name", dta_storage::string_type, {}, {"ann", "bob", "cyd", "dan"}},
            {"s1", dta_storage::byte_type, {1, 1, 2, a}, {}},
            {"s2", dta_storage::int_type, {1, dot, 2, 2}, {}},
            {"s3", dta_storage::float_type, {2, 2, 1, 2}, {}},
            {"w", dta_storage::double_type, {1.5, 1, 0.5, 2}, {}},
            {"id", dta_storage::long_type, {11, 12, 13, 14}, {}}};
}

// The search goes on after the inserted text, not at it. Otherwise turning "\n" into "\r\n" would
// find the same "\n" again and never end. The text to replace must not be empty.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// What two runs are compared by. The files stand in the order of the list in run_on, so files[3]
// is the matrix file.
struct run_outputs {
    std::string report; // with the prefix taken out
    std::vector<std::string> files;
};

// One run in a folder of its own, with the variables named because the dataset begins with a
// string column. The extra words come last, after the outputs are set.
run_outputs run_on(const std::filesystem::path &file, std::vector<std::string> extra) {
    scratch_folder out;
    std::vector<std::string> arguments = {file.string(), "s1-s3", "w", "id", "--prefix", out.prefix(),
                                          "--matrix-out", (out.path() / "D.csv").string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const tool_result result = run_tool(arguments);
    // EXPECT and not ASSERT, because gtest's fatal checks return without a value and so cannot
    // stand in a function that returns one.
    EXPECT_EQ(result.status, 0) << file << "\n" << result.err;
    EXPECT_EQ(result.err, "");
    // The folder differs from run to run. With its path replaced by a fixed word, the reports can
    // be compared as whole texts.
    run_outputs outputs{replaced(result.out, out.prefix(), "<prefix>"), {}};
    for (const char *name : {"substitution.dat", "distancelist.dat", "idmapping.dat", "D.csv"})
        outputs.files.push_back(read_file(out.path() / name));
    return outputs;
}

TEST(Formats, CsvDialectsAndDtaGiveTheSameRun) {
    scratch_folder data;
    write_text(data.path() / "plain.csv", mixed_csv);
    write_text(data.path() / "semicolon.csv", replaced(mixed_csv, ",", ";"));
    // A UTF-8 byte order mark and CRLF line ends. Left in place, the mark would become part of the
    // first variable's name and the "\r" part of each row's last cell.
    write_text(data.path() / "excel.csv", "\xEF\xBB\xBF" + replaced(mixed_csv, "\n", "\r\n"));
    dta::write_dta(data.path() / "stata.dta", mixed_dta());
    dta::write_dta(data.path() / "stata.bin", mixed_dta()); // told apart by its content

    // The plain run is checked by itself first, since comparing the variants with it would also
    // pass if they were all wrong in the same way.
    const run_outputs reference = run_on(data.path() / "plain.csv", {});
    EXPECT_NE(reference.report.find("Total number of missing values: 2"), std::string::npos) << reference.report;
    EXPECT_NE(reference.report.find(": .a\n"), std::string::npos) << reference.report;
    // Identifier 14 belongs to the row whose s1 is ".a": an observation with a missing state still
    // has its row in the matrix.
    EXPECT_NE(reference.files[3].find("\n14,"), std::string::npos) << reference.files[3];

    // Only the semicolon file needs a flag. The others must be recognised from the file alone.
    const std::vector<std::pair<std::string, std::vector<std::string>>> variants = {
        {"semicolon.csv", {"--delimiter", ";"}}, {"excel.csv", {}}, {"stata.dta", {}}, {"stata.bin", {}}};
    for (const auto &[name, extra] : variants) {
        const run_outputs outputs = run_on(data.path() / name, extra);
        EXPECT_EQ(outputs.report, reference.report) << name;
        EXPECT_EQ(outputs.files, reference.files) << name;
    }
}

// The bundled files of the worked example hold it as its fixture does: the CSV byte
// for byte, and the .dta read into the result files it gives by hand.
TEST(Examples, WorkedExampleFilesHoldTheFixture) {
    const std::filesystem::path examples = KELVANE_EXAMPLES;
    EXPECT_EQ(read_bytes(examples / "worked_example.csv"), worked_example_csv);
    scratch_folder folder;
    const tool_result result = run_tool({(examples / "worked_example.dta").string(), "--prefix", folder.prefix()});
    // Fatal, because the result files read below are only to be expected after a run that
    // succeeded.
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char *name : {"substitution.dat", "distancelist.dat", "idmapping.dat"})
        EXPECT_EQ(read_file(folder.path() / name), read_bytes(worked_result_file(name))) << name;
}

TEST(MatrixFile, LowerTriangleOrMirrored) {
    // The pairs' distances are 2, 6 and 4, which gives the mean (2 + 6 + 4) / 3 = 4.00 checked
    // below. Neither --full nor --matrix may change that summary.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, worked_example_lower},
        {{"--full"}, "id,11,12,13\n11,0,2,6\n12,2,0,4\n13,6,4,0\n"},
        {{"--matrix", "Dist"}, worked_example_lower}};
    scratch_folder folder;
    write_text(folder.path() / "example.csv", worked_example_csv);
    // One path for the three runs. The mirrored matrix comes between the two triangles, so a file
    // left over from the run before would not match.
    const std::string matrix_file = (folder.path() / "D.csv").string();
    for (const auto &[extra, expected] : cases) {
        std::vector<std::string> arguments = {(folder.path() / "example.csv").string(), "--matrix-out", matrix_file};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const tool_result result = run_tool(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("min = 2.00 max = 6.00 mean = 4.00"), std::string::npos) << result.out;
        EXPECT_EQ(read_file(matrix_file), expected) << testing::PrintToString(extra);
    }
}

// Identifiers label rows and columns as typed: a large whole number in full, not 1e+06.
TEST(MatrixFile, IdentifiersAsTheirNumbers) {
    scratch_folder folder;
    write_text(folder.path() / "example.csv",
               "s1,s2,s3,w,id\n1,1,2,1,1000000\n1,2,2,1,-2.5\n2,2,1,1,.b\n");
    const std::string matrix_file = (folder.path() / "D.csv").string();
    const tool_result result = run_tool({(folder.path() / "example.csv").string(), "--matrix-out", matrix_file});
    ASSERT_EQ(result.status, 0) << result.err;
    // The missing identifier labels its row and column as ".b". Cells above the diagonal are blank
    // but keep their commas, so each line has as many cells as the header.
    EXPECT_EQ(read_file(matrix_file), "id,1000000,-2.5,.b\n1000000,0,,\n-2.5,2,0,\n.b,6,4,0\n");
}

// With --double every distance has 17 significant digits, those of the plain computation in double;
// without it, the float's shortest text.
TEST(MatrixFile, DoubleGivesEveryDigitOfTheDoubles) {
    // Four states, then the weight and the identifier. Five rows give 5 * 4 / 2 = 10 distances to
    // compare in each precision.
    const std::vector<std::vector<double>> rows = {{1, 2, 2, 3, 1, 11},   {1, 1, 2, 3, 2, 12}, {2, 2, 3, 3, 0.5, 13},
                                                   {3, 1, 1, 2, 1, 14},   {1, 2, 3, 1, 1.5, 15}};
    scratch_folder folder;
    write_text(folder.path() / "data.csv", csv_text(rows));
    const std::string matrix_file = (folder.path() / "D.csv").string();
    for (const bool in_double : {true, false}) {
        std::vector<std::string> arguments = {(folder.path() / "data.csv").string(), "--matrix-out", matrix_file};
        if (in_double) arguments.emplace_back("--double");
        const tool_result result = run_tool(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        // The expected values are computed from the same rows without the tool, once in double and
        // once in single precision.
        const double_reference_run exact(rows);
        const reference_run single(rows);
        std::istringstream lines(read_file(matrix_file));
        std::string line;
        std::getline(lines, line); // the header
        for (std::size_t m = 0; std::getline(lines, line); ++m) {
            std::istringstream cells(line);
            std::string cell;
            std::getline(cells, cell, ','); // the label
            // Stops before the diagonal, so row m gives m comparisons and the first row none. The
            // 0 on the diagonal and the blank cells after it are not looked at.
            for (std::size_t n = 0; n < m && std::getline(cells, cell, ','); ++n) {
                char expected[32];
                // snprintf ends its text with a zero but to_chars does not, so the zero is stored
                // at the end pointer it returns. Either text fits in 32 characters: a double in
                // %.17g takes at most 24.
                if (in_double) std::snprintf(expected, sizeof expected, "%.17g", exact.dissimilarity(m, n));
                else *std::to_chars(expected, expected + sizeof expected, single.dissimilarity(m, n)).ptr = 0;
                // Compared as text, so a cell with the right value but other digits fails too.
                EXPECT_EQ(cell, expected) << (in_double ? "double " : "") << m + 1 << ", " << n + 1;
            }
        }
    }
}

// --timing adds one line on standard error, the call's seconds, and changes nothing else.
TEST(Timing, OneLineOfTheCallsSecondsOnStandardError) {
    scratch_folder folder;
    write_text(folder.path() / "data.csv", worked_example_csv);
    const std::vector<std::string> arguments = {(folder.path() / "data.csv").string(), "--no-matrix"};
    std::vector<std::string> timed = arguments;
    timed.push_back("--timing");
    // Two runs on the same file that differ in the flag alone, so their standard output can be
    // compared whole.
    const tool_result plain = run_tool(arguments), with_timing = run_tool(timed);
    ASSERT_EQ(with_timing.status, 0) << with_timing.err;
    EXPECT_EQ(with_timing.out, plain.out);
    const std::string start = "kelvane-run: the plugin's call took ";
    // Searching backwards from position 0 can match only at the very start, so nothing may come
    // before the timing line.
    ASSERT_EQ(with_timing.err.rfind(start, 0), 0u) << with_timing.err;
    const std::string rest = with_timing.err.substr(start.size());
    // from_chars leaves the value alone when it fails, so text that is no number also fails the
    // check for at least 0.
    double seconds = -1;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), seconds);
    EXPECT_EQ(error, std::errc()) << rest;
    EXPECT_GE(seconds, 0.0);
    // The pointer leads into rest, whose data ends in a zero, so this string is everything after
    // the number: the unit, one line end and nothing more.
    EXPECT_EQ(std::string(end), " s\n") << with_timing.err;
    EXPECT_EQ(plain.err.find(start), std::string::npos) << plain.err;
}

} // namespace
} // namespace kelvane::test
