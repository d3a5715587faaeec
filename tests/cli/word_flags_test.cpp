// kelvane-run's flags of the option words against their table (plugin/option_words.h): each flag
// passes its word to the plugin, as the plugin's page shows the call, and the help names each
// flag beside its word and describes it with the row's description.
#include <gtest/gtest.h>

#include <map>

#include "plugin/option_words.h"
#include "tool.h"

namespace kelvane::test {
namespace {

// The worked example with a marker after the identifier: observations 1 and 3 are references.
const std::string marked_csv = "s1,s2,s3,w,id,r\n1,1,2,1,11,1\n1,2,2,1,12,0\n2,2,1,1,13,1\n";

// A value each flag takes in a run that succeeds ("@": the run's folder); a flag that takes none has none.
const std::map<std::string_view, std::string> flag_value = {
    {"ref", "r"}, {"centre", "@/centre.csv"}, {"norm", "length"}, {"clara", "2"},
    {"samples", "3"}, {"samplesize", "3"}, {"seed", "9"}, {"window", "1"}, {"groups", "r"}, {"permutations", "5"},
    {"channels", "1"}, {"cweights", "2"}, {"link", "mean"},
    {"threads", "2"},
};

// What the plugin's page shows of the call, its arguments each in quotes.
std::string page_arguments(const std::string &page) {
    const std::string start = "<tr><th>Arguments</th><td><code>";
    const std::size_t at = page.find(start);
    if (at == std::string::npos) return "(no arguments row)";
    return page.substr(at + start.size(), page.find("</code>", at) - at - start.size());
}

TEST(WordFlags, EachFlagPassesItsWordToThePlugin) {
    for (const option_rule &rule : option_rules) {
        if (rule.tool_flag.empty()) continue;
        SCOPED_TRACE(std::string(rule.tool_flag));
        const bool takes_value = !flag_value_name(rule).empty();
        ASSERT_TRUE(!takes_value || flag_value.contains(rule.name)) << "no value for the test to give " << rule.tool_flag;
        scratch_folder folder;
        const std::string dataset = (folder.path() / "data.csv").string();
        write_text(dataset, marked_csv);
        auto in_folder = [&](std::string text) {
            if (const std::size_t at = text.find('@'); at != std::string::npos)
                text.replace(at, 1, folder.path().string());
            return text;
        };
        const std::string value = takes_value ? in_folder(flag_value.at(rule.name)) : "";
        std::vector<std::string> arguments = {dataset, "s1", "s2", "s3", "w", "id", std::string(rule.tool_flag)};
        if (takes_value) arguments.push_back(value);
        arguments.insert(arguments.end(), {"--plugin-report", in_folder("@/page.html")});
        if (rule.needs_clara) arguments.insert(arguments.end(), {"--clara", "2"});
        if (rule.needs_clara || rule.mode == run_mode::clusters)
            arguments.insert(arguments.end(), {"--clusters", in_folder("@/clusters.csv")});
        if (rule.needs_groups && !rule.needs_clara) arguments.insert(arguments.end(), {"--groups", "r"});
        if (rule.needs_channels) arguments.insert(arguments.end(), {"--channels", "1"});
        if ((rule.needs_groups && !rule.needs_clara) || rule.mode == run_mode::groups)
            arguments.insert(arguments.end(), {"--quality", in_folder("@/quality.csv")});

        const tool_result result = run_tool(arguments);

        ASSERT_EQ(result.status, 0) << result.out << result.err;
        std::string word(rule.name);
        if (rule.value != word_value::none) (word += '=') += value;
        EXPECT_NE(page_arguments(read_file(folder.path() / "page.html")).find("&quot;" + word + "&quot;"),
                  std::string::npos)
            << page_arguments(read_file(folder.path() / "page.html"));
    }
}

TEST(WordFlags, TheHelpNamesEachFlagBesideItsWord) {
    const tool_result help = run_tool({"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    const std::string heading = "The flags that pass an option word after the two arguments:\n";
    const std::size_t list = help.out.find(heading);
    ASSERT_NE(list, std::string::npos) << help.out;
    std::vector<std::string> listed;
    for (std::size_t at = list + heading.size(); help.out.compare(at, 2, "  ") == 0;) {
        const std::size_t end = help.out.find('\n', at);
        listed.push_back(help.out.substr(at, end - at));
        at = end + 1;
    }
    std::vector<std::string> expected;
    for (const option_rule &rule : option_rules) {
        if (rule.tool_flag.empty()) continue;
        const std::string flag = shown_flag(rule);
        // Its line in the options, with the row's description.
        EXPECT_NE(help.out.find("  " + flag), std::string::npos) << flag;
        EXPECT_NE(help.out.find(rule.description), std::string::npos) << rule.description;
        expected.push_back(flag + " " + shown_word(rule));
    }
    std::vector<std::string> squeezed;
    for (const std::string &line : listed) {
        std::string text;
        for (std::size_t k = 0; k < line.size(); ++k)
            if (line[k] != ' ' || (!text.empty() && text.back() != ' ')) text += line[k];
        squeezed.push_back(text);
    }
    EXPECT_EQ(squeezed, expected);
}

} // namespace
} // namespace kelvane::test
