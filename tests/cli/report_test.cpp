// --report: the marks and numbers of the page, escaping, and when no report is written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "host/missing_value.h"
#include "tool.h"

namespace kelvane::test {
namespace {

constexpr int report_failed = 4;

// The attributes of every element carrying the class, in document order.
std::vector<std::map<std::string, std::string>> marks(const std::string &html, const std::string &css_class) {
    std::vector<std::map<std::string, std::string>> found;
    const std::regex element("<[a-z]+ class=\"" + css_class + "\"([^>]*)>");
    const std::regex attribute("([a-z-]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), element); it != std::sregex_iterator(); ++it) {
        std::map<std::string, std::string> attributes;
        const std::string inside = (*it)[1];
        for (auto a = std::sregex_iterator(inside.begin(), inside.end(), attribute); a != std::sregex_iterator(); ++a)
            attributes[(*a)[1]] = (*a)[2];
        found.push_back(attributes);
    }
    return found;
}

std::vector<std::string> values_of(const std::vector<std::map<std::string, std::string>> &elements,
                                   const std::string &name) {
    std::vector<std::string> values;
    for (const auto &attributes : elements) values.push_back(attributes.count(name) ? attributes.at(name) : "?");
    return values;
}

std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// TMPDIR aimed at a folder of the test's own for the tool's temporary files.
class temporary_directory {
public:
    explicit temporary_directory(const std::filesystem::path &folder) {
        if (const char *old = std::getenv("TMPDIR")) old_ = old;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~temporary_directory() {
        if (old_.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", old_.c_str(), 1);
    }

private:
    std::string old_;
};

// The worked example through each way the dissimilarities reach the report: the
// matrix the tool holds, or the distance list read back, with and without a prefix.
TEST(Report, WorkedExampleHasItsMarksAndNumbers) {
    const std::vector<std::vector<std::string>> ways = {
        {}, {"--no-matrix"}, {"--prefix", "@/"}, {"--prefix", "@/", "--no-matrix"}, {"--matrix-out", "@/D.csv"}};
    for (const auto &way : ways) {
        scratch_folder folder, temporary;
        const temporary_directory tmpdir(temporary.path());
        write_text(folder.path() / "worked.csv", worked_example_csv);
        std::vector<std::string> arguments = {(folder.path() / "worked.csv").string(), "--report",
                                              (folder.path() / "report.html").string()};
        for (std::string word : way) {
            if (word[0] == '@') word = folder.path().string() + word.substr(1);
            arguments.push_back(word);
        }
        const std::string name = ::testing::PrintToString(way);
        const tool_result result = run_tool(arguments);
        ASSERT_EQ(result.status, 0) << name << result.err;
        EXPECT_EQ(result.err, "") << name;
        const std::string html = read_file(folder.path() / "report.html");

        const auto layers = marks(html, "chrono-layer");
        EXPECT_EQ(values_of(layers, "data-code"), (std::vector<std::string>{"1", "2"})) << name;
        EXPECT_EQ(values_of(layers, "data-counts"), (std::vector<std::string>{"2 1 1", "1 2 2"})) << name;

        const auto series = marks(html, "cost-series");
        EXPECT_EQ(values_of(series, "data-pair"), std::vector<std::string>{"1 2"}) << name;
        EXPECT_EQ(values_of(series, "data-costs"), std::vector<std::string>{"3.000000 2.000000 1.000000"}) << name;
        // The hover of the middle time point names both steps' rates.
        EXPECT_NE(html.find("time 2, 1 vs 2: cost 2.000000\nfrom time 1 to 2: P(1 \u2192 2) = 0.500000, P(2 \u2192 1) = "
                            "0.000000\nfrom time 2 to 3: P(1 \u2192 2) = 1.000000, P(2 \u2192 1) = 0.500000"),
                  std::string::npos)
            << name;

        // 2 | 4, 6: two bins over [2, 6] (the streamed list widens them by the summary's rounding).
        const auto bars = marks(html, "hist-bar");
        EXPECT_EQ(values_of(bars, "data-count"), (std::vector<std::string>{"1", "2"})) << name;
        ASSERT_EQ(bars.size(), 2u) << name;
        EXPECT_NEAR(std::stod(bars[0].at("data-from")), 2, 0.006) << name;
        EXPECT_NEAR(std::stod(bars[1].at("data-from")), 4, 1e-9) << name;
        EXPECT_NEAR(std::stod(bars[1].at("data-to")), 6, 0.006) << name;
        EXPECT_NE(html.find("<td>2.00</td><td>6.00</td><td>4.00</td><td>1.33</td>"), std::string::npos) << name;
        EXPECT_NE(html.find("<td>3</td><td>2.0000</td><td>6.0000</td><td>4.0000</td><td>1.3333</td>"),
                  std::string::npos)
            << name;
        EXPECT_NE(html.find("data-states=\"2\" data-pairs=\"3\""), std::string::npos) << name;
        // The plugin's lines are in the page, and every file the run left is listed.
        EXPECT_NE(html.find("Basic statistics: min = 2.00 max = 6.00 mean = 4.00 mean per episode = 1.33"),
                  std::string::npos)
            << name;
        const bool prefixed = way.size() > 1 && way[0] == "--prefix";
        EXPECT_EQ(html.find(folder.path().string() + "/substitution.dat") != std::string::npos, prefixed) << name;
        EXPECT_EQ(html.find("temporary folder") != std::string::npos, !prefixed) << name;
        EXPECT_EQ(html.find(temporary.path().string()), std::string::npos) << name << ": a file that does not remain";
        EXPECT_TRUE(temporary.empty()) << name;
        EXPECT_EQ(std::filesystem::exists(folder.path() / "substitution.dat"), prefixed) << name;
    }
}

// Missing codes are states of their own, in order of first appearance, labelled as the host writes them.
TEST(Report, MissingCodesAreLayersAndPairs) {
    scratch_folder folder;
    write_text(folder.path() / "gaps.csv",
               "s1,s2,s3,s4,w,id\n3,.a,1,,1,1\n1,3,.z,.z,2,2\n.a,1,1,3,0.5,3\n3,3,,.,1,4\n");
    const tool_result result = run_tool({(folder.path() / "gaps.csv").string(), "--report",
                                         (folder.path() / "report.html").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string html = read_file(folder.path() / "report.html");
    const auto layers = marks(html, "chrono-layer");
    EXPECT_EQ(values_of(layers, "data-code"), (std::vector<std::string>{"3", ".a", "1", ".", ".z"}));
    EXPECT_EQ(values_of(layers, "data-counts"),
              (std::vector<std::string>{"2 2 0 1", "1 1 0 0", "1 1 2 0", "0 0 1 2", "0 0 1 1"}));
    EXPECT_EQ(marks(html, "cost-series").size(), 10u);
    EXPECT_EQ(values_of(marks(html, "cost-series"), "data-pair")[2], "3 .");
    std::size_t in_bars = 0;
    for (const std::string &count : values_of(marks(html, "hist-bar"), "data-count")) in_bars += std::stoul(count);
    EXPECT_EQ(in_bars, 6u);
}

// Value labels name the states when every state variable carries the same set; the codes stay in front.
TEST(Report, StatesNamedByTheirValueLabels) {
    const double a = missing_code(1);
    const std::vector<dta::dta_column> columns = {{"s1", dta::dta_storage::byte_type, {1, 1, 2}, {}},
                                                  {"s2", dta::dta_storage::byte_type, {1, 2, a}, {}},
                                                  {"s3", dta::dta_storage::byte_type, {2, a, 1}, {}},
                                                  {"w", dta::dta_storage::double_type, {1, 1, 1}, {}},
                                                  {"id", dta::dta_storage::long_type, {11, 12, 13}, {}}};
    const std::vector<std::pair<double, std::string>> status = {{1, "in school"}, {2, "full-time work"}, {a, "not asked"}};
    struct labelling {
        std::string name;
        std::vector<dta::dta_value_labels> sets;
        std::vector<std::string> legend;
        std::string heading; // of the panel 1 / 2
        std::string note;
    };
    const std::vector<std::string> by_code = {"State No. 1: 1", "State No. 2: 2", "State No. 3: .a"};
    const std::vector<labelling> cases = {
        {"one set", {{"status", {"s1", "s2", "s3"}, status}},
         {"State No. 1: 1 in school", "State No. 2: 2 full-time work", "State No. 3: .a not asked"},
         "1 in school vs 2 full-time wo\u2026", "the value labels <code>status</code> of the state variables"},
        {"two sets", {{"status", {"s1", "s2"}, status}, {"other", {"s3"}, {{1, "one"}}}}, by_code, "1 vs 2",
         "none: the state variables do not all carry the same value label set (s1: status, s3: other)"},
        {"one unlabelled", {{"status", {"s1", "s3"}, status}}, by_code, "1 vs 2",
         "none: the state variables do not all carry the same value label set (s1: status, s2: none)"},
        {"only the weight", {{"status", {"w"}, status}}, by_code, "1 vs 2",
         "none: the state variables carry no value label set"},
        {"none", {}, by_code, "1 vs 2", ""}};
    for (const labelling &c : cases) {
        scratch_folder folder;
        dta::write_dta(folder.path() / "labelled.dta", columns, c.sets);
        const tool_result result = run_tool({(folder.path() / "labelled.dta").string(), "--report",
                                             (folder.path() / "report.html").string()});
        ASSERT_EQ(result.status, 0) << c.name << result.err;
        const std::string html = read_file(folder.path() / "report.html");
        EXPECT_EQ(values_of(marks(html, "chrono-layer"), "data-code"), (std::vector<std::string>{"1", "2", ".a"}))
            << c.name;
        EXPECT_EQ(values_of(marks(html, "cost-series"), "data-pair"), (std::vector<std::string>{"1 2", "1 .a", "2 .a"}))
            << c.name;
        for (const std::string &state : c.legend)
            EXPECT_NE(html.find("</span>" + state + "</span>"), std::string::npos) << c.name << ": " << state;
        EXPECT_NE(html.find("font-weight:600\">" + c.heading + "</text>"), std::string::npos) << c.name;
        EXPECT_EQ(html.find("State labels") != std::string::npos, !c.note.empty()) << c.name;
        if (!c.note.empty()) {
            EXPECT_NE(html.find(c.note), std::string::npos) << c.name;
        }
    }
}

// A value label set may label thousands of values of which a few are states: the plugin's macro
// carries only the states' labels, so its length does not depend on the others (the long ones here,
// quotes that the macro escapes, would together make it longer than the plugin reads).
TEST(Report, OnlyTheStatesLabelsGoToThePlugin) {
    struct label_set {
        const char *name;
        int others;         // labelled values that are no state
        std::size_t length; // of each of their labels
    };
    const std::vector<label_set> cases = {{"3,000 short labels", 3000, 40}, {"500 long labels", 500, 30000}};
    const std::vector<dta::dta_column> columns = {{"s1", dta::dta_storage::long_type, {1, 2, 3}, {}},
                                                  {"s2", dta::dta_storage::long_type, {1, 3, 3}, {}},
                                                  {"w", dta::dta_storage::double_type, {1, 1, 1}, {}},
                                                  {"id", dta::dta_storage::long_type, {11, 12, 13}, {}}};
    for (const label_set &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<double, std::string>> labels = {{1, "school"}, {2, "work"}, {3, "home"}};
        for (int k = 0; k < c.others; ++k) labels.emplace_back(1000 + k, std::string(c.length, '"'));
        scratch_folder folder;
        dta::write_dta(folder.path() / "labelled.dta", columns, {{"status", {"s1", "s2"}, labels}});
        const tool_result result = run_tool({(folder.path() / "labelled.dta").string(), "--no-matrix",
                                             "--plugin-report", (folder.path() / "plugin.html").string()});
        ASSERT_EQ(result.status, 0) << result.out << result.err;
        const std::string page = read_file(folder.path() / "plugin.html");
        for (const char *state : {"State No. 1: 1 school", "State No. 2: 2 work", "State No. 3: 3 home"})
            EXPECT_NE(page.find(std::string("</span>") + state + "</span>"), std::string::npos) << state;
    }
}

TEST(Report, EscapesEveryTextItShows) {
    const std::string hostile = "a<b>&\"c'";
    scratch_folder outer;
    const std::filesystem::path folder = outer.path() / hostile;
    std::filesystem::create_directory(folder);
    write_text(folder / "data.csv", "s1,s2,<script>x,w,id\n1,1,2,1,11\n1,2,2,1,12\n2,2,1,1,13\n");
    const tool_result result = run_tool({(folder / "data.csv").string(), "--prefix", (folder / "run_").string(),
                                         "--report", (folder / "report.html").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string html = read_file(folder / "report.html");
    EXPECT_EQ(occurrences(html, "<script"), 1u); // the page's own check
    EXPECT_EQ(occurrences(html, hostile), 0u);
    EXPECT_GE(occurrences(html, "a&lt;b&gt;&amp;&quot;c&#39;/data.csv"), 1u);
    EXPECT_GE(occurrences(html, "a&lt;b&gt;&amp;&quot;c&#39;/run_substitution.dat"), 2u); // run section and report lines
    EXPECT_GE(occurrences(html, "&lt;script&gt;x"), 1u);
    EXPECT_EQ(marks(html, "cost-series").size(), 1u);
}

TEST(Report, NoneAfterARefusedRun) {
    struct refused_run {
        std::string csv;
        std::vector<std::string> words;
        int status;
    };
    const std::vector<refused_run> runs = {{worked_example_csv, {"s1", "w", "id"}, 198},
                                           {worked_example_csv, {"s1", "s9", "w", "id"}, 2},
                                           {"s1,s2,w,id\n1,2,1,11\n2,1,.,12\n", {}, 459 % 256}};
    for (const refused_run &run : runs) {
        scratch_folder folder, temporary;
        const temporary_directory tmpdir(temporary.path());
        write_text(folder.path() / "data.csv", run.csv);
        std::vector<std::string> arguments = {(folder.path() / "data.csv").string(), "--report",
                                              (folder.path() / "report.html").string()};
        arguments.insert(arguments.end(), run.words.begin(), run.words.end());
        const tool_result result = run_tool(arguments);
        EXPECT_EQ(result.status, run.status) << result.out << result.err;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "report.html")) << run.status;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << run.status;
        EXPECT_TRUE(temporary.empty()) << run.status;
    }
}

// Found before the call (nothing runs, nothing is written), or while writing
// (the plugin's files stay as they are, no report).
TEST(Report, UnwritableReportHasItsOwnExitStatus) {
    struct target {
        std::string report; // "@" stands for the data folder
        std::string message;
        bool plugin_ran;
    };
    const std::vector<target> targets = {{"@/none/report.html", "cannot write in @/none", false},
                                         {"@", "is a folder", false},
                                         {"/dev/full", "cannot write the report /dev/full: No space left on device", true}};
    for (const target &t : targets) {
        scratch_folder data, out;
        write_text(data.path() / "worked.csv", worked_example_csv);
        auto in_data = [&](std::string text) {
            if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, data.path().string());
            return text;
        };
        const tool_result result = run_tool({(data.path() / "worked.csv").string(), "--prefix", out.prefix(),
                                             "--report", in_data(t.report)});
        EXPECT_EQ(result.status, report_failed) << t.report << result.err;
        EXPECT_NE(result.err.find(in_data(t.message)), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("Basic statistics") != std::string::npos, t.plugin_ran) << t.report;
        EXPECT_EQ(std::filesystem::exists(out.path() / "distancelist.dat"), t.plugin_ran) << t.report;
        if (t.plugin_ran) {
            EXPECT_EQ(read_file(out.path() / "distancelist.dat"), "2 1 2.000000 \n3 1 6.000000 \n3 2 4.000000 \n");
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.path()), {}), 1) << t.report;
    }
}

TEST(Report, ReportReplacesAnOldOneWhole) {
    scratch_folder folder;
    write_text(folder.path() / "worked.csv", worked_example_csv);
    write_text(folder.path() / "report.html", std::string(1 << 20, 'x'));
    const tool_result result = run_tool({(folder.path() / "worked.csv").string(), "--report",
                                         (folder.path() / "report.html").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string html = read_file(folder.path() / "report.html");
    EXPECT_EQ(html.find('x' + std::string(100, 'x')), std::string::npos);
    EXPECT_EQ(html.substr(html.size() - 8), "</html>\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

} // namespace
} // namespace kelvane::test

namespace kelvane::test {
namespace {

// Every element of the class with its attributes and its title, as the page writes them.
std::vector<std::string> elements_with_titles(const std::string &html, const std::string &css_class) {
    std::vector<std::string> found;
    const std::regex element("<[a-z]+ class=\"" + css_class + "\"[^>]*><title>[^<]*</title>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), element); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

// --plugin-report: the plugin draws the page from what it holds, kelvane-run from the
// dataset and the substitution file read back; the same states, counts, costs, rates and
// labels (passed to the plugin in a macro, quotes and backslashes escaped) on both.
TEST(Report, ThePluginsPageAgreesWithTheToolsAndHasTheLabels) {
    const double a = missing_code(1);
    const std::vector<dta::dta_column> columns = {{"s1", dta::dta_storage::byte_type, {1, 1, 2, 3}, {}},
                                                  {"s2", dta::dta_storage::byte_type, {1, 2, a, 3}, {}},
                                                  {"s3", dta::dta_storage::byte_type, {2, a, 1, 1}, {}},
                                                  {"w", dta::dta_storage::double_type, {1, 0.5, 2, 1}, {}},
                                                  {"id", dta::dta_storage::long_type, {11, 12, 13, 14}, {}}};
    const std::vector<std::pair<double, std::string>> status = {
        {1, "in \"school\""}, {2, "full\\part"}, {a, "not asked"}};
    scratch_folder folder;
    dta::write_dta(folder.path() / "labelled.dta", columns, {{"status", {"s1", "s2", "s3"}, status}});
    const tool_result result =
        run_tool({(folder.path() / "labelled.dta").string(), "--no-matrix", "--report",
                  (folder.path() / "tool.html").string(), "--plugin-report", (folder.path() / "plugin.html").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string tool = read_file(folder.path() / "tool.html"), plugin = read_file(folder.path() / "plugin.html");
    for (const char *css_class : {"chrono-layer", "chrono-hover", "cost-series", "cost-hover"}) {
        const std::vector<std::string> drawn = elements_with_titles(plugin, css_class);
        EXPECT_FALSE(drawn.empty()) << css_class;
        EXPECT_EQ(drawn, elements_with_titles(tool, css_class)) << css_class;
    }
    for (const char *state :
         {"State No. 1: 1 in &quot;school&quot;", "State No. 2: 2 full\\part", "State No. 3: .a not asked"})
        EXPECT_NE(plugin.find(std::string("</span>") + state + "</span>"), std::string::npos) << state;
    EXPECT_NE(plugin.find("from the macro <code>kelvane_run_labels</code>"), std::string::npos);
    EXPECT_NE(plugin.find("data-states=\"4\" data-pairs=\"6\""), std::string::npos);
}

// With --window the tool's page reads the smoothed costs and rates back from the substitution file, past its
// window line, and draws what the plugin's page draws: on the worked example with m = 1 every cost is 2.
TEST(Report, SmoothedRatesOnBothPages) {
    for (const bool prefixed : {false, true}) {
        scratch_folder folder;
        write_text(folder.path() / "worked.csv", worked_example_csv);
        std::vector<std::string> arguments = {(folder.path() / "worked.csv").string(), "--window", "1", "--report",
                                              (folder.path() / "tool.html").string(), "--plugin-report",
                                              (folder.path() / "plugin.html").string()};
        if (prefixed) arguments.insert(arguments.end(), {"--prefix", folder.path().string() + "/"});
        const tool_result result = run_tool(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string tool = read_file(folder.path() / "tool.html");
        const std::string plugin = read_file(folder.path() / "plugin.html");
        EXPECT_EQ(values_of(marks(tool, "cost-series"), "data-costs"),
                  std::vector<std::string>{"2.000000 2.000000 2.000000"});
        for (const char *css_class : {"cost-series", "cost-hover"})
            EXPECT_EQ(elements_with_titles(plugin, css_class), elements_with_titles(tool, css_class)) << css_class;
    }
}

} // namespace
} // namespace kelvane::test
