// Return codes of the plugin, and input the tool refuses before calling it.
#include <gtest/gtest.h>

#include <map>

#include "tool.h"

namespace kelvane::test {
namespace {

// Exit status of the tool's own refusals. The plugin's codes below arrive as 102, 198 and 203, so
// none of them can be mistaken for it.
constexpr int refused = 2;

// Runs the tool once per case and checks the code in two places: the whole number in the last line
// of standard output, and its remainder by 256 as the exit status.
TEST(ReturnCode, ShownAsStataDoesAndGivenAsExitStatus) {
    struct code_case {
        std::string csv;
        std::vector<std::string> words;
        int code;
    };
    // The first two cases choose the variables by name. The third names none, so the tool's
    // default list applies, and its second row has "." as weight.
    const std::vector<code_case> cases = {
        {worked_example_csv, {"s1"}, 102},
        {worked_example_csv, {"s1", "w", "id"}, 198},
        {"s1,s2,w,id\n1,2,1,11\n2,1,.,12\n", {}, 459}};
    // The cases share this folder: data.csv is overwritten each time, while D.csv must not appear
    // in any of them. A matrix file left by one case would also fail those after it.
    scratch_folder folder;
    for (const code_case &c : cases) {
        write_text(folder.path() / "data.csv", c.csv);
        std::vector<std::string> arguments = {(folder.path() / "data.csv").string(), "--matrix-out",
                                              (folder.path() / "D.csv").string()};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        const tool_result result = run_tool(arguments);
        // A process hands back only the low 8 bits of its exit status on POSIX systems, so 459 is
        // seen as 459 - 256 = 203, while 102 and 198 pass unchanged.
        EXPECT_EQ(result.status, c.code % 256) << c.code;
        const std::string closing = "\nr(" + std::to_string(c.code) + ");\n";
        // Guards the subtraction below: with output shorter than the closing line the unsigned
        // difference would wrap, and substr would throw instead of giving a readable failure.
        ASSERT_GE(result.out.size(), closing.size()) << result.out;
        EXPECT_EQ(result.out.substr(result.out.size() - closing.size()), closing) << result.out;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "D.csv")) << c.code;
    }
}

// Every case runs with result files and the matrix file aimed at an empty folder.
struct refusal {
    // Printed with each failed check, since the cases run in one loop.
    std::string name;
    std::map<std::string, std::string> files; // written before the run
    std::vector<std::string> arguments;       // "@" stands for the data folder
    // A fragment sought in standard error, not the whole text. "@" is replaced here too, so a
    // message can contain the path of the file.
    std::string message;
    // Turned off for the case whose point is that --matrix-out is absent.
    bool aim_matrix_file = true; // add --matrix-out into the empty folder
};

const std::string ragged_csv = "s1,s2,s3,w,id\n1,1,2,1,11\n\n1,2,2,1\n";
const std::string text_csv = "s1,s2,s3,w,id\n1,1,2,1,11\n1,2,x2,1,12\n";

const std::vector<refusal> refusals = {
    {"missing file", {}, {"@/none.csv"}, "@/none.csv: no such file"},
    {"folder", {}, {"@"}, "is a folder"},
    {"broken dta", {{"broken.dta", "not a dataset\n"}}, {"@/broken.dta"}, "not a readable Stata .dta file"},
    {"unknown variable", {{"d.csv", worked_example_csv}}, {"@/d.csv", "s1", "s9", "w", "id"}, "variable s9 not found"},
    {"unknown range end", {{"d.csv", worked_example_csv}}, {"@/d.csv", "s1-s9", "w", "id"}, "variable s9 not found"},
    {"reversed range", {{"d.csv", worked_example_csv}}, {"@/d.csv", "s3-s1", "w", "id"}, "s1 comes before s3"},
    {"string variable", {}, {"@/strings.dta", "name", "s1", "w", "id"}, "name in the variable list must be numeric, but it is a string variable"},
    {"text in a CSV column", {{"d.csv", text_csv}}, {"@/d.csv"}, "\"x2\" on line 3"},
    {"ragged row", {{"d.csv", ragged_csv}}, {"@/d.csv"}, "line 4: 4 values, but the header names 5 variables"},
    {"header only", {{"d.csv", "s1,s2,w,id\n"}}, {"@/d.csv"}, "has no observations"},
    {"empty file", {{"d.csv", ""}}, {"@/d.csv"}, "is empty"},
    {"twice named", {{"d.csv", "s1,s1,w,id\n1,2,1,1\n"}}, {"@/d.csv"}, "variable s1 is named twice"},
    {"in-range text", {{"d.csv", worked_example_csv}}, {"@/d.csv", "--in", "x"}, "\"x\" is not an observation number"},
    {"in-range open", {{"d.csv", worked_example_csv}}, {"@/d.csv", "--in", "2/"}, "\"\" is not an observation number"},
    {"in-range zero", {{"d.csv", worked_example_csv}}, {"@/d.csv", "--in", "0/2"}, "\"0\" is not an observation number"},
    {"in-range beyond", {{"d.csv", worked_example_csv}}, {"@/d.csv", "--in", "1/4"}, "the dataset has 3 observations"},
    {"in-range reversed", {{"d.csv", worked_example_csv}}, {"@/d.csv", "--in", "3/2"}, "comes after the last"},
    {"unknown if-variable", {{"d.csv", worked_example_csv}}, {"@/d.csv", "--if", "keep"}, "--if keep: variable not found"},
    {"string if-variable", {}, {"@/strings.dta", "s1", "s2", "w", "id", "--if", "name"}, "variable name of --if must be numeric"},
    {"bad delimiter", {{"d.csv", worked_example_csv}}, {"@/d.csv", "--delimiter", "ab"}, "give one character"},
    {"full without file", {{"d.csv", worked_example_csv}}, {"@/d.csv", "--full"}, "--full requires --matrix-out", false},
    {"no matrix to write", {{"d.csv", worked_example_csv}}, {"@/d.csv", "--matrix", "nodhamdist"}, "store no matrix"},
    {"no plugin", {{"d.csv", worked_example_csv}}, {"@/d.csv", "--plugin", "@/none.plugin"}, "cannot load @/none.plugin"},
};

// Takes the text by value and returns the changed copy. Only the first "@" is replaced, and text
// without one comes back as it was.
std::string in_folder(std::string text, const std::filesystem::path &folder) {
    if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, folder.string());
    return text;
}

TEST(Refusal, ClearMessageNonZeroExitNothingWritten) {
    for (const refusal &r : refusals) {
        // Input and output have separate folders, new for each case, so the final check for an
        // empty folder sees only what the tool wrote.
        scratch_folder data;
        scratch_folder out;
        // Written for each case, though only those that name strings.dta read it. The string
        // column fills the fourth field of its entry and the numeric ones the third.
        dta::write_dta(data.path() / "strings.dta",
                              {{"name", dta::dta_storage::string_type, {}, {"ann", "bob"}},
                               {"s1", dta::dta_storage::byte_type, {1, 2}, {}},
                               {"s2", dta::dta_storage::byte_type, {2, 2}, {}},
                               {"w", dta::dta_storage::double_type, {1, 1}, {}},
                               {"id", dta::dta_storage::long_type, {1, 2}, {}}});
        for (const auto &[name, text] : r.files) write_text(data.path() / name, text);
        std::vector<std::string> arguments;
        for (const std::string &argument : r.arguments) arguments.push_back(in_folder(argument, data.path()));
        if (r.aim_matrix_file)
            arguments.insert(arguments.end(), {"--matrix-out", (out.path() / "D.csv").string()});
        // The plugin's result files are aimed at the empty folder as well, so a run that got as
        // far as writing them would show there.
        arguments.insert(arguments.end(), {"--prefix", out.prefix()});

        const tool_result result = run_tool(arguments);
        EXPECT_EQ(result.status, refused) << r.name;
        // A refusal speaks on standard error and leaves standard output empty, unlike the plugin's
        // return codes above, which are read from standard output.
        EXPECT_NE(result.err.find(in_folder(r.message, data.path())), std::string::npos) << r.name << ": " << result.err;
        EXPECT_EQ(result.out, "") << r.name;
        EXPECT_TRUE(out.empty()) << r.name;
    }
}

} // namespace
} // namespace kelvane::test
