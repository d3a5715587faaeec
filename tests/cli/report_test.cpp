// --report: the plugin's report= page of a kelvane-run run, its marks and numbers,
// what the tool tells it (labels=, context=), escaping, and when none is written.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/missing_value.h"
#include "page_marks.h"
#include "tool.h"

namespace kelvane::test {
namespace {

// The exit status of a plugin that cannot write its files (r(603)).
constexpr int cannot_write = 603 & 0xFF;

std::size_t occurrences(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// TMPDIR aimed at a folder of the test's own, to see that nothing goes there.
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

// The worked example with and without the matrix, a prefix or the tool's matrix file:
// one page, the plugin's, from the values of its run; no temporary files.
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

        const auto layers = page_marks(html, "chrono-layer");
        EXPECT_EQ(values_of(layers, "data-code"), (std::vector<std::string>{"1", "2"})) << name;
        EXPECT_EQ(values_of(layers, "data-counts"), (std::vector<std::string>{"2 1 1", "1 2 2"})) << name;

        const auto series = page_marks(html, "cost-series");
        EXPECT_EQ(values_of(series, "data-pair"), std::vector<std::string>{"1 2"}) << name;
        EXPECT_EQ(values_of(series, "data-costs"), std::vector<std::string>{"3.000000 2.000000 1.000000"}) << name;
        // The hover of the middle time point names both steps' rates.
        EXPECT_NE(html.find("time 2, 1 vs 2: cost 2.000000\nfrom time 1 to 2: P(1 \u2192 2) = 0.500000, P(2 \u2192 1) = "
                            "0.000000\nfrom time 2 to 3: P(1 \u2192 2) = 1.000000, P(2 \u2192 1) = 0.500000"),
                  std::string::npos)
            << name;

        // 2, 4 and 6 in bars that cover them.
        const auto bars = page_marks(html, "hist-bar");
        ASSERT_FALSE(bars.empty()) << name;
        EXPECT_EQ(sum_of(bars, "data-count"), 3u) << name;
        EXPECT_LE(std::stod(bars.front().at("data-from")), 2.0) << name;
        EXPECT_GE(std::stod(bars.back().at("data-to")), 6.0) << name;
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
        const bool matrix_file = !way.empty() && way[0] == "--matrix-out";
        EXPECT_EQ(html.find("<code>" + folder.path().string() + "/D.csv</code>") != std::string::npos, matrix_file)
            << name;
        EXPECT_TRUE(temporary.empty()) << name;
        EXPECT_EQ(std::filesystem::exists(folder.path() / "substitution.dat"), prefixed) << name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}),
                  2 + (prefixed ? 3 : 0) + (matrix_file ? 1 : 0))
            << name;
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
    const auto layers = page_marks(html, "chrono-layer");
    EXPECT_EQ(values_of(layers, "data-code"), (std::vector<std::string>{"3", ".a", "1", ".", ".z"}));
    EXPECT_EQ(values_of(layers, "data-counts"),
              (std::vector<std::string>{"2 2 0 1", "1 1 0 0", "1 1 2 0", "0 0 1 2", "0 0 1 1"}));
    EXPECT_EQ(page_marks(html, "cost-series").size(), 10u);
    EXPECT_EQ(values_of(page_marks(html, "cost-series"), "data-pair")[2], "3 .");
    EXPECT_EQ(sum_of(page_marks(html, "hist-bar"), "data-count"), 6u);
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
         "1 in school vs 2 full-time wo\u2026", "the value labels status of the state variables, after each code"},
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
        EXPECT_EQ(values_of(page_marks(html, "chrono-layer"), "data-code"), (std::vector<std::string>{"1", "2", ".a"}))
            << c.name;
        EXPECT_EQ(values_of(page_marks(html, "cost-series"), "data-pair"), (std::vector<std::string>{"1 2", "1 .a", "2 .a"}))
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
    EXPECT_EQ(page_marks(html, "cost-series").size(), 1u);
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

// Refused by the tool before the call (nothing runs), or by the plugin, which writes
// its page with its files: a page it cannot write fails the run (r(603)) and leaves
// every earlier file as it was.
TEST(Report, UnwritableReportIsRefusedAndLeavesTheEarlierFiles) {
    struct target {
        std::string report; // "@" stands for the data folder
        int status;
        std::string message;
        bool plugin_ran;
    };
    const std::vector<target> targets = {
        {"@/none/report.html", 2, "cannot write in @/none", false},
        {"@", 2, "is a folder", false},
        {"/dev/full", cannot_write, "cannot write report page /dev/full: it is not a regular file", true}};
    const std::string earlier = "an earlier run's list\n";
    for (const target &t : targets) {
        scratch_folder data, out;
        write_text(data.path() / "worked.csv", worked_example_csv);
        write_text(out.path() / "distancelist.dat", earlier);
        auto in_data = [&](std::string text) {
            if (const std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, data.path().string());
            return text;
        };
        const tool_result result = run_tool({(data.path() / "worked.csv").string(), "--prefix", out.prefix(),
                                             "--report", in_data(t.report)});
        EXPECT_EQ(result.status, t.status) << t.report << result.err;
        EXPECT_NE((result.out + result.err).find(in_data(t.message)), std::string::npos) << result.out << result.err;
        EXPECT_EQ(result.out.find("Orvinta") != std::string::npos, t.plugin_ran) << t.report;
        EXPECT_EQ(read_file(out.path() / "distancelist.dat"), earlier) << t.report;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), {}), 1) << t.report;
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

// The labels reach the plugin in a macro, quotes and backslashes escaped, and name the states.
TEST(Report, TheLabelsReachThePluginEscaped) {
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
    const tool_result result = run_tool({(folder.path() / "labelled.dta").string(), "--no-matrix", "--plugin-report",
                                         (folder.path() / "plugin.html").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string plugin = read_file(folder.path() / "plugin.html");
    for (const char *state :
         {"State No. 1: 1 in &quot;school&quot;", "State No. 2: 2 full\\part", "State No. 3: .a not asked"})
        EXPECT_NE(plugin.find(std::string("</span>") + state + "</span>"), std::string::npos) << state;
    EXPECT_NE(plugin.find("&quot;labels=kelvane_run_labels&quot;"), std::string::npos);
    EXPECT_NE(plugin.find("data-states=\"4\" data-pairs=\"6\""), std::string::npos);
}

// What only the tool knows reaches the page through context=: the dataset, the
// variables by name (the one the tool adds or the marker after the identifier),
// the selection as typed and the tool's own files; each mode's page as the plugin
// makes it in Stata (the scale, the medoid, the references, the clusters).
TEST(Report, ThePageNamesWhatTheToolKnows) {
    const std::string data = "s1,s2,s3,w,id,r,keep\n1,1,2,1,11,0,1\n1,2,2,1,12,1,1\n2,2,1,1,13,1,1\n"
                             "2,2,2,1,14,0,0\n1,1,1,1,15,0,1\n";
    struct mode {
        std::vector<std::string> words; // "@" stands for the run's folder
        std::string trailing;           // the page's words for the variable after the identifier
        std::string file;               // the tool's own file, listed on the page
        std::string mark;               // what the mode's page shows
    };
    const std::vector<mode> modes = {
        {{"--norm", "maxdist", "--matrix-out", "@/D.csv"}, "", "D.csv", "Distribution of dissimilarities, normalised: maxdist"},
        {{"--centre", "@/centre.csv"}, ", centre variable <code>_centre</code>", "centre.csv", "<h2>The medoid</h2>"},
        {{"--ref", "r"}, ", reference marker variable <code>r</code>", "", "Reference 2: observation 3 (identifier 13)"},
        {{"--clara", "2", "--clusters", "@/clusters.csv"}, ", cluster variable <code>_cluster</code>", "clusters.csv",
         "class=\"cluster\""},
    };
    for (const mode &m : modes) {
        const std::string name = ::testing::PrintToString(m.words);
        scratch_folder folder;
        write_text(folder.path() / "data.csv", data);
        std::vector<std::string> arguments = {(folder.path() / "data.csv").string(), "s1-s3", "w", "id", "--in", "2/5",
                                              "--if", "keep", "--report", (folder.path() / "page.html").string()};
        for (std::string word : m.words) {
            if (const std::size_t at = word.find('@'); at != std::string::npos) word.replace(at, 1, folder.path().string());
            arguments.push_back(word);
        }
        const tool_result result = run_tool(arguments);
        ASSERT_EQ(result.status, 0) << name << result.out << result.err;
        const std::string html = read_file(folder.path() / "page.html");
        EXPECT_NE(html.find("<title>kelvane report: data.csv</title>"), std::string::npos) << name;
        EXPECT_NE(html.find("<th>Dataset</th><td><code>" + (folder.path() / "data.csv").string() + "</code>"),
                  std::string::npos)
            << name;
        EXPECT_NE(html.find("<th>Variables</th><td>states <code>s1</code> to <code>s3</code> (3 time points), weight "
                            "<code>w</code>, identifier <code>id</code>" +
                            m.trailing + "</td>"),
                  std::string::npos)
            << name;
        EXPECT_NE(html.find("3 observations selected in 2 to 5 (<code>--in 2/5, --if keep</code>)"), std::string::npos)
            << name;
        if (!m.file.empty()) {
            EXPECT_NE(html.find("<code>" + (folder.path() / m.file).string() + "</code><br>"), std::string::npos) << name;
            EXPECT_TRUE(std::filesystem::exists(folder.path() / m.file)) << name;
        }
        EXPECT_NE(html.find(m.mark), std::string::npos) << name;
        EXPECT_EQ(html.find("State labels"), std::string::npos) << name << ": a CSV has no labels";
    }
}

// With --window the page draws the smoothed costs, with and without --prefix: on the worked example with m = 1
// every cost is 2.
TEST(Report, SmoothedRatesOnThePage) {
    for (const bool prefixed : {false, true}) {
        scratch_folder folder;
        write_text(folder.path() / "worked.csv", worked_example_csv);
        std::vector<std::string> arguments = {(folder.path() / "worked.csv").string(), "--window", "1", "--report",
                                              (folder.path() / "page.html").string()};
        if (prefixed) arguments.insert(arguments.end(), {"--prefix", folder.path().string() + "/"});
        const tool_result result = run_tool(arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string html = read_file(folder.path() / "page.html");
        EXPECT_EQ(values_of(page_marks(html, "cost-series"), "data-costs"),
                  std::vector<std::string>{"2.000000 2.000000 2.000000"})
            << prefixed;
    }
}

} // namespace
} // namespace kelvane::test
