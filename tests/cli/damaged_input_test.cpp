// Damaged and hostile input files, the matrix file's failures, and Ctrl-C.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tool.h"

namespace kelvane::test {
namespace {

constexpr int refused = 2;
constexpr int matrix_file_failed = 3;

// The worked example as a format-118 file, with its bytes changed by `edit`.
template <class Edit>
void write_edited_dta(const std::filesystem::path &path, Edit edit) {
    std::string bytes = read_bytes(std::filesystem::path(KELVANE_EXAMPLES) / "worked_example.dta");
    edit(bytes);
    write_text(path, bytes);
}

// Format 118 holds the observation count as 8 bytes after <N>, and 129 bytes per name after <varnames>.
void claim_observations(std::string &bytes, std::uint64_t count) {
    const std::size_t at = bytes.find("<N>");
    ASSERT_NE(at, std::string::npos);
    for (int k = 0; k < 8; ++k) bytes[at + 3 + k] = static_cast<char>(count >> (8 * k) & 0xFF);
}
void rename_variable(std::string &bytes, int index, const std::string &name) {
    const std::size_t at = bytes.find("<varnames>");
    ASSERT_NE(at, std::string::npos);
    std::string field(129, '\0');
    field.replace(0, name.size(), name);
    bytes.replace(at + 10 + 129 * static_cast<std::size_t>(index), 129, field);
}

TEST(DamagedDta, RefusedWithItsProblemNamedAndNoLargeAllocation) {
    struct dta_case {
        std::string name;
        std::function<void(std::string &)> edit;
        std::string message;
    };
    const std::vector<dta_case> cases = {
        {"empty name", [](std::string &b) { rename_variable(b, 1, ""); }, "variable 2 has no name"},
        {"name twice", [](std::string &b) { rename_variable(b, 2, "s1"); }, "variable s1 is named twice"},
        {"1e8 observations claimed", [](std::string &b) { claim_observations(b, 100'000'000); }, "not a readable Stata .dta file"},
        {"2^31-1 observations claimed", [](std::string &b) { claim_observations(b, 0x7FFFFFFF); }, "not a readable Stata .dta file"},
        {"fewer observations claimed", [](std::string &b) { claim_observations(b, 2); }, "not a readable Stata .dta file"},
    };
    for (const dta_case &c : cases) {
        scratch_folder data;
        write_edited_dta(data.path() / "d.dta", c.edit);
        const measured_result result = run_tool({(data.path() / "d.dta").string()}, {});
        EXPECT_EQ(result.status, refused) << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(result.err.find("out of memory"), std::string::npos) << c.name << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_LT(result.peak_kib, 256 * 1024) << c.name; // the claim is not allocated
    }
}

TEST(DamagedCsv, DuplicateAmongManyColumnsAndLongCellsCut) {
    scratch_folder data;
    std::string header, row;
    constexpr int columns = 200'000;
    for (int k = 1; k <= columns; ++k) {
        header += (k == 1 ? "v" : ",v") + std::to_string(k == columns ? 7 : k);
        row += k == 1 ? "1" : ",1";
    }
    write_text(data.path() / "wide.csv", header + "\n" + row + "\n");
    const std::string long_text = "x" + std::string(1'000'000, 'y');
    const std::string long_name = "n" + std::string(1'000'000, 'm');
    write_text(data.path() / "cell.csv", "s1,s2,w,id\n1,1,1,1\n2," + long_text + ",1,2\n");
    write_text(data.path() / "name.csv", long_name + ",s2," + long_name + ",id\n1,1,1,1\n");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"wide.csv", "line 1: variable v7 is named twice"},
        {"cell.csv", "its value \"x" + std::string(39, 'y') + "\u2026\" on line 3"},
        {"name.csv", "variable n" + std::string(39, 'm') + "\u2026 is named twice"},
    };
    for (const auto &[file, message] : cases) {
        const tool_result result = run_tool({(data.path() / file).string()});
        EXPECT_EQ(result.status, refused) << file;
        EXPECT_NE(result.err.find(message), std::string::npos) << file << ": " << result.err.substr(0, 300);
        EXPECT_LT(result.err.size(), 400u) << file;
    }
}

// Forty observations: the matrix file is a few kilobytes.
std::string forty_observations() {
    std::string csv = "s1,s2,s3,w,id\n";
    for (int k = 0; k < 40; ++k)
        csv += std::to_string(k % 3) + "," + std::to_string(k % 5 / 2) + "," + std::to_string(k % 2) + ",1," +
               std::to_string(1000 + k) + "\n";
    return csv;
}

TEST(MatrixFileFailure, AfterTheCallItsOwnStatusAndTheEarlierFileKept) {
    scratch_folder folder;
    write_text(folder.path() / "data.csv", forty_observations());
    const std::filesystem::path matrix_file = folder.path() / "D.csv";
    write_text(matrix_file, "an earlier matrix\n");
    const std::vector<std::string> arguments = {(folder.path() / "data.csv").string(), "--matrix-out",
                                                matrix_file.string()};

    const measured_result limited = run_tool(arguments, {.file_size_limit = 2000});
    EXPECT_EQ(limited.status, matrix_file_failed) << limited.err;
    EXPECT_NE(limited.err.find("cannot write " + matrix_file.string()), std::string::npos) << limited.err;
    EXPECT_NE(limited.out.find("Basic statistics"), std::string::npos) << limited.out; // the call itself succeeded
    EXPECT_EQ(read_file(matrix_file), "an earlier matrix\n");
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder.path())) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"D.csv", "data.csv"})); // no temporary file

    // Standard output, through /dev/stdout, is written in place.
    const tool_result to_output = run_tool({(folder.path() / "data.csv").string(), "--matrix-out", "/dev/stdout"});
    EXPECT_EQ(to_output.status, 0) << to_output.err;
    EXPECT_NE(to_output.out.find("Basic statistics"), std::string::npos) << to_output.out;
    EXPECT_NE(to_output.out.find("id,1000,1001,"), std::string::npos) << to_output.out;

    const tool_result unlimited = run_tool(arguments);
    EXPECT_EQ(unlimited.status, 0) << unlimited.err;
    EXPECT_TRUE(read_file(matrix_file).starts_with("id,1000,1001,")) << read_file(matrix_file).substr(0, 40);
}

TEST(MatrixFileFailure, NamingAResultFileOrTheDatasetIsRefusedBeforeTheCall) {
    scratch_folder folder;
    const std::filesystem::path out = folder.path() / "out";
    std::filesystem::create_directory(out);
    write_text(folder.path() / "data.csv", worked_example_csv);
    std::filesystem::create_symlink(out / "idmapping.dat", folder.path() / "link.dat");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {(out / "distancelist.dat").string(), "is the plugin's result file"},
        {(out / "." / "substitution.dat").string(), "is the plugin's result file"},
        {(folder.path() / "out" / ".." / "out" / "idmapping.dat").string(), "is the plugin's result file"},
        {(folder.path() / "link.dat").string(), "is the plugin's result file"},
        {(folder.path() / "data.csv").string(), "is the dataset file"},
    };
    for (const auto &[target, message] : cases) {
        for (const char *name : {"substitution.dat", "distancelist.dat", "idmapping.dat"})
            write_text(out / name, std::string("earlier ") + name);
        const tool_result result = run_tool({(folder.path() / "data.csv").string(), "--prefix", out.string() + "/",
                                             "--matrix-out", target});
        EXPECT_EQ(result.status, refused) << target;
        EXPECT_NE(result.err.find(message), std::string::npos) << target << ": " << result.err;
        EXPECT_EQ(result.out, "") << target;
        for (const char *name : {"substitution.dat", "distancelist.dat", "idmapping.dat"})
            EXPECT_EQ(read_file(out / name), std::string("earlier ") + name) << target;
        EXPECT_EQ(read_file(folder.path() / "data.csv"), worked_example_csv);
    }
}

TEST(Interrupt, CtrlCPressesBreakAndTheToolExitsWithThePluginsCode) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer holds a signal back until the program next calls into the library, which a polling loop never does
    GTEST_SKIP() << "signals are delivered late under ThreadSanitizer";
#endif
    scratch_folder folder;
    write_text(folder.path() / "data.csv", worked_example_csv);
    // The probe module polls until Break, then returns 1.
    const measured_result result = run_tool({(folder.path() / "data.csv").string(), "--plugin", KELVANE_BREAK_PROBE_PATH,
                                             "--prefix", "poll", "--no-matrix"},
                                            {.interrupt = true});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(result.out.starts_with("polling\nstopped at ")) << result.out;
    EXPECT_TRUE(result.out.ends_with(" flag 1\nr(1);\n")) << result.out;
}

TEST(Interrupt, CtrlCWhileTheMatrixFileIsWrittenKeepsTheEarlierFile) {
    scratch_folder folder;
    std::string csv = "s1,s2,s3,w,id\n";
    for (int k = 0; k < 2500; ++k) csv += std::to_string(k % 7) + "," + std::to_string(k % 5) + "," + std::to_string(k % 3) + ",1," + std::to_string(k) + "\n";
    write_text(folder.path() / "data.csv", csv);
    const std::filesystem::path matrix_file = folder.path() / "D.csv";
    write_text(matrix_file, "an earlier matrix\n");
    // Interrupted once the temporary file (kelvane-XXXXXXXX.tmp beside it) exists: some 50 MB are still to be written.
    const measured_result result =
        run_tool({(folder.path() / "data.csv").string(), "--matrix-out", matrix_file.string(), "--full"},
                 {.interrupt = true, .interrupt_folder = folder.path(), .interrupt_file_start = "kelvane-"});
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_NE(result.err.find("interrupted; " + matrix_file.string() + " is not written"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(matrix_file), "an earlier matrix\n");
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder.path())) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"D.csv", "data.csv"}));
}

} // namespace
} // namespace kelvane::test
