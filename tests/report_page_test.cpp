// report=FILE: the page a plugin run writes, on the worked example (costs,
// counts and distances by hand); only after a successful run; the labels=
// macro; the refusals of both words.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <sstream>

#include "fixture.h"
#include "host/missing_value.h"
#include "host/run_error.h"
#include "output/page/html_writer.h"
#include "output/text/formatted_text.h"
#include "page_marks.h"
#include "worked_example.h"

namespace kelvane::test {
namespace {

// The worked example (A, B, C in worked_example.h): costs 3, 2, 1 at times 1 to 3;
// d(B,A) = 2, d(C,A) = 6, d(C,B) = 4.

using attributes = mark_attributes;

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

struct page_run {
    int code;
    std::string page;
    substitute_host host;
};

page_run run_with_page(dataset data, std::vector<std::string> words, const scratch_folder &folder,
                       const std::map<std::string, std::string> &macros = {}, const std::string &prefix = "no") {
    substitute_host host(std::move(data));
    for (const auto &[name, text] : macros) host.set_macro(name, text);
    const std::string page = (folder.path() / "run.html").string();
    std::vector<std::string> arguments = {prefix, "nodhamdist", "report=" + page};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const int code = host.call(plugin(), arguments);
    return {code, std::filesystem::exists(page) ? read_bytes(page) : "", std::move(host)};
}

TEST(ReportPage, WorkedExampleHasItsCostsCountsAndDistances) {
    scratch_folder folder;
    const page_run run = run_with_page(sequences(worked_rows()), {}, folder);
    ASSERT_EQ(run.code, 0) << error_text(run.host);

    const auto layers = page_marks(run.page, "chrono-layer");
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].at("data-counts"), "2 1 1"); // state 1 at times 1 to 3
    EXPECT_EQ(layers[1].at("data-counts"), "1 2 2");
    const auto series = page_marks(run.page, "cost-series");
    ASSERT_EQ(series.size(), 1u);
    EXPECT_EQ(series[0].at("data-costs"), "3.000000 2.000000 1.000000");

    // The three distances 2, 4 and 6 in bars that cover them.
    const auto bars = page_marks(run.page, "hist-bar");
    ASSERT_FALSE(bars.empty());
    std::uint64_t total = 0;
    for (const attributes &bar : bars) total += std::stoull(bar.at("data-count"));
    EXPECT_EQ(total, 3u);
    EXPECT_LE(std::stod(bars.front().at("data-from")), 2.0);
    EXPECT_GE(std::stod(bars.back().at("data-to")), 6.0);
    EXPECT_TRUE(contains(run.page, "<body data-states=\"2\" data-pairs=\"3\" data-length=\"3\">"));
    EXPECT_TRUE(contains(run.page, "<td>2.00</td><td>6.00</td><td>4.00</td><td>1.33</td>")); // the summary line's
    // The Results window's text, from the banner to the summary line.
    EXPECT_TRUE(contains(run.page, "<pre class=\"plugin-report\">Orvinta v1.0\n"));
    EXPECT_TRUE(contains(run.page, "Basic statistics: min = 2.00 max = 6.00 mean = 4.00"));
    EXPECT_EQ(run.page.find("<h2>The medoid"), std::string::npos);
    EXPECT_TRUE(contains(run.page, "</html>\n"));
    // "no": the page is the only file
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

// The page merges the bins the pair loop counted from the smallest value's bin
// to the largest's: every pair must be in a bar, also where a value lies so near
// a bin's edge that the two ways of rounding its position could tell two bins.
TEST(ReportPage, EveryPairIsInABar) {
    const std::vector<std::vector<double>> rows = {{1, 2, 1, 4, 100}, {1, 1, 2, 2, 101}, {1, 2, 2, 7, 102}};
    scratch_folder folder;
    const page_run run = run_with_page(sequences(rows), {}, folder);
    ASSERT_EQ(run.code, 0) << error_text(run.host);
    std::uint64_t total = 0;
    for (const attributes &bar : page_marks(run.page, "hist-bar")) total += std::stoull(bar.at("data-count"));
    EXPECT_EQ(total, 3u); // three sequences, three pairs
}

TEST(ReportPage, ShowsTheCentreTheReferencesAndTheNormalisation) {
    struct page_case {
        const char *name;
        double trailing;
        std::vector<std::string> words;
        std::vector<std::string> parts;
    };
    // S_A = 2 + 6, S_B = 2 + 4, S_C = 6 + 4: B is the medoid; B = 1 2 2 in two cells.
    const std::vector<page_case> cases = {
        {"centre", 0, {"centre"},
         {"<h2>The medoid</h2>", "The medoid: observation 2 (identifier 12)",
          "<title>State No. 1: 1, time 1</title>", "<title>State No. 2: 2, time 2 to 3</title>"}},
        {"references", 1, {"ref", "norm=maxdist"},
         {"<h2>The references</h2>", "Reference 1: observation 1 (identifier 11)",
          "Reference 3: observation 3 (identifier 13)", "Distribution of the distances to the 3 references, normalised: maxdist",
          "data-pairs=\"9\""}},
        {"yujianbo", 0, {"norm=yujianbo"}, {"Distribution of dissimilarities, normalised: yujianbo"}},
    };
    for (const page_case &c : cases) {
        SCOPED_TRACE(c.name);
        scratch_folder folder;
        const page_run run =
            run_with_page(worked_example_and(std::vector<double>(3, c.trailing), "extra"), c.words, folder);
        ASSERT_EQ(run.code, 0) << error_text(run.host);
        for (const std::string &part : c.parts) EXPECT_TRUE(contains(run.page, part)) << part;
    }
}

// Two groups: A, B = 1 1 1 1, C = 1 1 1 2 and D, E = 2 2 2 2, F = 2 2 2 1. Any two
// of a group differ in at most one time point, any two across in at least three,
// so with k = 2 each group is a cluster, numbered in its medoid's data order.
TEST(ReportPage, ClaraShowsEachClusterWithItsSizeAndMedoid) {
    const std::vector<std::vector<double>> rows = {
        {1, 1, 1, 1, 1, 11, 0}, {1, 1, 1, 1, 1, 12, 0}, {1, 1, 1, 2, 1, 13, 0},
        {2, 2, 2, 2, 1, 14, 0}, {2, 2, 2, 2, 1, 15, 0}, {2, 2, 2, 1, 1, 16, 0}};
    scratch_folder folder;
    const page_run run = run_with_page(sequences(rows, "cluster"), {"clara=2", "seed=3"}, folder);
    ASSERT_EQ(run.code, 0) << error_text(run.host);

    const auto headings = page_marks(run.page, "cluster");
    ASSERT_EQ(headings.size(), 2u);
    EXPECT_EQ(headings[0].at("data-size"), "3");
    EXPECT_EQ(headings[1].at("data-size"), "3");
    // Cluster 1 holds A, B and C: state 1 everywhere but C's last time point.
    const auto layers = page_marks(run.page, "cluster-layer");
    ASSERT_EQ(layers.size(), 4u); // two states in each of the two charts
    EXPECT_EQ(layers[0].at("data-counts"), "3 3 3 2");
    EXPECT_EQ(layers[1].at("data-counts"), "0 0 0 1");
    EXPECT_EQ(layers[2].at("data-counts"), "0 0 0 1");
    EXPECT_EQ(layers[3].at("data-counts"), "3 3 3 2");
    EXPECT_TRUE(contains(run.page, "Its medoid: observation "));
    EXPECT_TRUE(contains(run.page, "CLARA: 2 clusters, cost "));
    EXPECT_TRUE(contains(run.page, "silhouette "));
    // the Results window's lines of the clustering are among the page's copy of them
    EXPECT_TRUE(contains(run.page, "CLARA: k = 2 cost = "));
    EXPECT_TRUE(contains(run.page, "Medoids: "));
    EXPECT_TRUE(contains(run.page, "<h2>Distribution of the distances to their medoids</h2>"));
    EXPECT_TRUE(contains(run.page, "data-pairs=\"6\" data-length=\"4\" data-sequences=\"6\""));
    EXPECT_EQ(page_marks(run.page, "chrono-layer").size(), 2u); // the whole sample's chronogram as well
}

// The same two groups as a grouping (values 7 and 5: the groups in ascending order of their values,
// so A, B and C, of 7, come second): the table of the ten indices and the five statistics with the
// run's own values, and each group's size, W, s² and chronogram.
TEST(ReportPage, GroupingShowsItsStatisticsAndEachGroup) {
    const std::vector<std::vector<double>> rows = {
        {1, 1, 1, 1, 1, 11, 7}, {1, 1, 1, 1, 1, 12, 7}, {1, 1, 1, 2, 1, 13, 7},
        {2, 2, 2, 2, 2, 14, 5}, {2, 2, 2, 2, 1, 15, 5}, {2, 2, 2, 1, 1, 16, 5}};
    const char *const names[] = {"asw",      "asww",       "ch",        "chsq",     "r2",
                                 "r2sq",     "pbc",        "hg",        "hgsd",     "hc",
                                 "pseudo-F", "pseudo-Fbf", "pseudo-R2", "Bartlett", "Levene"};
    const char *const scalars[] = {"q_asw", "q_asww", "q_ch", "q_chsq", "q_r2", "q_r2sq", "q_pbc", "q_hg",
                                   "q_hgsd", "q_hc", "q_pseudo_f", "q_pseudo_bf", "q_pseudo_r2", "q_bartlett",
                                   "q_levene"};
    for (const std::string permutations : {"", "permutations=9"}) {
        SCOPED_TRACE(permutations);
        scratch_folder folder;
        std::vector<std::string> words = {"groups", "scalars=q"};
        if (!permutations.empty()) words.push_back(permutations);
        const page_run run = run_with_page(sequences(rows, "group"), words, folder);
        ASSERT_EQ(run.code, 0) << error_text(run.host);
        const auto &q = run.host.scalars();

        const auto statistics = page_marks(run.page, "grouping-statistic");
        ASSERT_EQ(statistics.size(), std::size(names));
        for (std::size_t k = 0; k < statistics.size(); ++k) {
            EXPECT_EQ(statistics[k].at("data-name"), names[k]);
            EXPECT_EQ(std::stod(statistics[k].at("data-value")), q.at(scalars[k])) << names[k];
            const std::string p = statistics[k].at("data-p");
            if (k < 10 || permutations.empty()) EXPECT_EQ(p, ".") << names[k];
            else EXPECT_EQ(std::stod(p), q.at(std::string(scalars[k]) + "_p")) << names[k];
        }
        EXPECT_EQ(contains(run.page, "The p-values come from 9 permutations"), !permutations.empty());

        const auto groups = page_marks(run.page, "group");
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(values_of(groups, "data-value"), (std::vector<std::string>{"5", "7"}));
        EXPECT_EQ(values_of(groups, "data-size"), (std::vector<std::string>{"3", "3"}));
        EXPECT_EQ(std::stod(groups[0].at("data-weight")), 4); // D weighs 2
        for (std::size_t g = 0; g < 2; ++g)
            EXPECT_EQ(std::stod(groups[g].at("data-s2")), q.at("q_gs" + std::to_string(g + 1)));
        // group 5 (D, E, F) first: state 2 everywhere but F's last time point
        EXPECT_EQ(values_of(page_marks(run.page, "group-layer"), "data-counts"),
                  (std::vector<std::string>{"0 0 0 1", "3 3 3 2", "3 3 3 2", "0 0 0 1"}));
        EXPECT_FALSE(contains(run.page, "not computed here")) << "six sequences: every pair is ranked";
        EXPECT_TRUE(contains(run.page, "<h2>Distribution of dissimilarities</h2>"));
    }
}

// A chronogram for each of the first 20 groups only, the note saying so.
TEST(ReportPage, ManyGroupsShowTheFirstTwenty) {
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < 24; ++k) rows.push_back({1.0 + k % 2, 1.0 + k % 3, 1, 100.0 + k, 1.0 * (k % 22)});
    scratch_folder folder;
    const page_run run = run_with_page(sequences(rows, "group"), {"groups"}, folder);
    ASSERT_EQ(run.code, 0) << error_text(run.host);
    const auto groups = page_marks(run.page, "group");
    ASSERT_EQ(groups.size(), 20u);
    EXPECT_EQ(groups[0].at("data-size"), "2"); // groups 0 and 1 hold two sequences each
    EXPECT_EQ(groups[19].at("data-value"), "19");
    EXPECT_EQ(page_marks(run.page, "group-layer").size(), 20u * 3);
    EXPECT_TRUE(contains(run.page, "the first 20 of the 22 groups shown"));
}

// clara=A-B: each index drawn against k with the run's own values, the stability counts out of R, and
// the clusters of the k with the highest ams, named in the heading.
TEST(ReportPage, ARangeOfKDrawsEachIndexAndShowsTheHighestAmsClusters) {
    const std::vector<std::vector<double>> rows = {
        {1, 1, 1, 1, 1, 11, 0}, {1, 1, 1, 1, 1, 12, 0}, {1, 1, 1, 2, 1, 13, 0}, {2, 2, 2, 2, 1, 14, 0},
        {2, 2, 2, 2, 1, 15, 0}, {2, 2, 2, 1, 1, 16, 0}, {1, 2, 1, 2, 1, 17, 0}, {2, 1, 2, 1, 1, 18, 0}};
    dataset data = sequences(rows, "k2");
    data.variables.push_back({"k3", data.variables.back().values, false});
    scratch_folder folder;
    const page_run run = run_with_page(data, {"clara=2-3", "samples=7", "samplesize=5", "scalars=q"}, folder);
    ASSERT_EQ(run.code, 0) << error_text(run.host);
    const auto &scalars = run.host.scalars();
    const auto series = page_marks(run.page, "range-series");
    ASSERT_EQ(series.size(), 7u); // avgdist, ams, pbm, db, xb, then ari08 and jc08 in one panel
    EXPECT_EQ(page_marks(run.page, "range-panel").size(), 6u);
    const char *indices[] = {"avgdist", "ams", "pbm", "db", "xb", "ari08", "jc08"};
    for (std::size_t s = 0; s < series.size(); ++s) {
        EXPECT_EQ(series[s].at("data-index"), indices[s]);
        std::ostringstream values;
        values << shortest_text(scalars.at(std::string("q_k2_") + indices[s])) << " "
               << shortest_text(scalars.at(std::string("q_k3_") + indices[s]));
        EXPECT_EQ(series[s].at("data-values"), values.str()) << indices[s];
    }
    const int highest = scalars.at("q_k3_ams") > scalars.at("q_k2_ams") ? 3 : 2;
    EXPECT_TRUE(contains(run.page, "<h2>Clusters of k = " + std::to_string(highest) + ", the highest ams</h2>"));
    const auto headings = page_marks(run.page, "cluster");
    ASSERT_EQ(static_cast<int>(headings.size()), highest);
    EXPECT_EQ(sum_of(headings, "data-size"), rows.size());
    EXPECT_TRUE(contains(run.page, "how many of the 7 samples' clusterings"));
}

TEST(ReportPage, WrittenOnlyWhenTheRunSucceeds) {
    scratch_folder folder;
    const std::filesystem::path page = folder.path() / "run.html";
    std::FILE *earlier = std::fopen(page.string().c_str(), "wb");
    ASSERT_NE(earlier, nullptr);
    std::fputs("an earlier report", earlier);
    std::fclose(earlier);

    // A matrix too small: r(503) after the data are read; a weight that is not a number: r(459) on the way.
    auto negative = worked_rows();
    negative[1][3] = missing_code(0);
    struct failing { const char *name; dataset data; std::vector<std::string> arguments; int code; };
    const std::vector<failing> cases = {
        {"matrix too small", sequences(worked_rows()), {folder.prefix(), "D", "report=" + page.string()}, 503},
        {"bad weight", sequences(negative), {folder.prefix(), "nodhamdist", "report=" + page.string()}, 459},
    };
    for (const failing &c : cases) {
        SCOPED_TRACE(c.name);
        substitute_host host(c.data);
        host.define_matrix("D", 2, 2);
        EXPECT_EQ(host.call(plugin(), c.arguments), c.code);
        EXPECT_EQ(read_bytes(page), "an earlier report");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1); // no temporary left
    }
    // A successful run replaces it, together with the result files.
    substitute_host host(sequences(worked_rows()));
    ASSERT_EQ(host.call(plugin(), {folder.prefix(), "nodhamdist", "report=" + page.string()}), 0) << error_text(host);
    EXPECT_TRUE(contains(read_bytes(page), "<!DOCTYPE html>"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "distancelist.dat"));
}

// A page named as one of the run's result files would be renamed over it: the
// run stops before any file is put in place, and an earlier list stays as it was.
TEST(ReportPage, NamedAsAResultFileIsRefused) {
    scratch_folder folder;
    const std::filesystem::path list = folder.path() / "distancelist.dat";
    std::FILE *earlier = std::fopen(list.string().c_str(), "wb");
    ASSERT_NE(earlier, nullptr);
    std::fputs("an earlier list", earlier);
    std::fclose(earlier);
    substitute_host host(sequences(worked_rows()));
    EXPECT_EQ(host.call(plugin(), {folder.prefix(), "nodhamdist", "report=" + list.string()}),
              return_code::file_not_writable);
    EXPECT_TRUE(contains(error_text(host), list.string())) << error_text(host);
    EXPECT_EQ(read_bytes(list), "an earlier list");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1); // no temporary left
}

TEST(ReportPage, StatesNamedByTheLabelsOfTheMacro) {
    struct labels_case {
        const char *macro;
        std::string text;
        std::vector<std::string> names; // as the legend shows them, escaped
    };
    const std::vector<labels_case> cases = {
        {"kvlabels", R"(1 "school" 2 "full time")", {"State No. 1: 1 school", "State No. 2: 2 full time"}},
        {"_local", R"(  2 "say \"hi\"" 1 "a\\b & c"  )", {"State No. 1: 1 a\\b &amp; c", "State No. 2: 2 say &quot;hi&quot;"}},
        {"partial", R"(2 "only two" 7 "not a state" .a "missing")", {"State No. 1: 1<", "State No. 2: 2 only two"}},
        {"empty", "", {"State No. 1: 1<", "State No. 2: 2<"}},
    };
    for (const labels_case &c : cases) {
        SCOPED_TRACE(c.macro);
        scratch_folder folder;
        const std::map<std::string, std::string> macros = {{c.macro, c.text}};
        const page_run run = run_with_page(sequences(worked_rows()), {std::string("labels=") + c.macro}, folder, macros);
        ASSERT_EQ(run.code, 0) << error_text(run.host);
        for (const std::string &name : c.names) EXPECT_TRUE(contains(run.page, name)) << name;
        EXPECT_TRUE(contains(run.page, std::string("from the macro <code>") + c.macro + "</code>"));
    }
}

// The longest labels= text the plugin reads, as documented.
constexpr std::size_t longest_labels_text = 16'777'215;

// The macro is read whole at any length up to the longest, whether the host ends a text that fills
// the buffer with a NUL or not (a hostile host); state 2's label comes last, so a cut text loses it.
TEST(ReportPage, LabelsMacroIsReadWithinItsBufferAtAnyLength) {
    struct long_text {
        std::size_t length;
        bool hostile;
    };
    const std::vector<long_text> cases = {{65'535, false}, {65'536, true},   {65'537, true},
                                          {70'000, false}, {1 << 20, true},  {longest_labels_text, false},
                                          {longest_labels_text, true}};
    const std::string first = R"(1 "school")", last = R"(2 "work")";
    for (const long_text &c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + (c.hostile ? " without a NUL" : ""));
        scratch_folder folder;
        const std::string text = first + std::string(c.length - first.size() - last.size(), ' ') + last;
        substitute_host host(sequences(worked_rows()));
        host.set_macro("m", text);
        host.fill_macro_buffers_without_nul(c.hostile);
        const std::string page = (folder.path() / "run.html").string();
        ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist", "report=" + page, "labels=m"}), 0) << error_text(host);
        const std::string html = read_bytes(page);
        EXPECT_TRUE(contains(html, "State No. 1: 1 school<"));
        EXPECT_TRUE(contains(html, "State No. 2: 2 work<"));
    }
    // Beyond the longest, a host that never ends the text included.
    for (const bool hostile : {false, true}) {
        substitute_host host(sequences(worked_rows()));
        host.set_macro("m", std::string(longest_labels_text + 1, ' '));
        host.fill_macro_buffers_without_nul(hostile);
        EXPECT_EQ(host.call(plugin(), {"no", "nodhamdist", "labels=m"}), return_code::invalid_syntax);
        EXPECT_TRUE(contains(error_text(host), "longer than the 16777215 characters")) << error_text(host);
    }
}

// The page is declared UTF-8: each ill-formed piece of a label becomes one U+FFFD, well-formed
// characters stay.
TEST(ReportPage, LabelBytesThatAreNotUtf8AreReplaced) {
    struct label_bytes {
        const char *name;
        std::string label;
        std::string shown;
    };
    const std::string replaced = "\uFFFD";
    const std::vector<label_bytes> cases = {
        {"two bytes", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"three bytes", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
        {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a Latin-1 byte", "caf\xE9!", "caf" + replaced + "!"},
        {"a lone continuation", "a\x80" "b", "a" + replaced + "b"},
        {"cut at the end", "ab\xE2\x82", "ab" + replaced},
        {"cut before a letter", "\xE2\x82x", replaced + "x"},
        {"overlong", "\xC0\xAF", replaced + replaced},
        {"overlong, three bytes", "\xE0\x80\xAF", replaced + replaced + replaced},
        {"a surrogate", "\xED\xA0\x80", replaced + replaced + replaced},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", replaced + replaced + replaced + replaced},
        {"bytes never in UTF-8", "\xFE\xFF", replaced + replaced},
    };
    for (const label_bytes &c : cases) {
        SCOPED_TRACE(c.name);
        scratch_folder folder;
        const page_run run = run_with_page(sequences(worked_rows()), {"labels=m"}, folder,
                                           {{"m", "1 \"" + c.label + "\" 2 \"work\""}});
        ASSERT_EQ(run.code, 0) << error_text(run.host);
        EXPECT_TRUE(contains(run.page, "State No. 1: 1 " + c.shown + "<"));
        if (c.shown != c.label) {
            EXPECT_FALSE(contains(run.page, c.label));
        }
    }
}

TEST(ReportPage, MalformedWordsLabelsAndContextAreRefused) {
    struct refused {
        std::vector<std::string> words;
        std::string macro_text; // the macro m
        std::string message_part;
    };
    const std::vector<refused> cases = {
        {{"report="}, "", "option report needs a value"},
        {{"report"}, "", "option report needs a value"},
        {{"report=a.html", "report=b.html"}, "", "option report given twice"},
        {{"labels="}, "", "option labels needs a value"},
        {{"labels=1m"}, "", "labels=1m: a macro's name"},
        {{"labels=m-n"}, "", "labels=m-n: a macro's name"},
        {{"labels=" + std::string(33, 'm')}, "", "at most 32 characters"},
        {{"labels=m", "labels=m"}, "", "option labels given twice"},
        {{"labels=m"}, R"(1 "a)", "closing quote is missing at character 3"},
        {{"labels=m"}, R"(1 a)", "a label in double quotes follows each code at character 3"},
        {{"labels=m"}, R"(x "a")", "a code is a whole number or a missing code at character 1"},
        {{"labels=m"}, R"(1.5 "a")", "a code is a whole number"},
        {{"labels=m"}, R"(1 "a\b")", "a backslash in a label comes before a quote or a backslash at character 5"},
        {{"labels=m"}, std::string(longest_labels_text + 1, ' '), "longer than the 16777215 characters"},
        {{"labels=m"}, R"(1 "a" 1 "b")", "the code 1 has a label already; it is given again at character 7"},
        {{"labels=m"}, R"(.a "a" 2 "b" .a "c")", "the code .a has a label already; it is given again at character 14"},
        {{"labels=m"}, R"(2 "a" 02 "b")", "the code 02 has a label already; it is given again at character 7"},
        {{"labels=m"}, R"(0 "a" -0 "b")", "the code -0 has a label already"},
        {{"context="}, "", "option context needs a value"},
        {{"context=1m"}, "", "context=1m: a macro's name"},
        {{"context=m", "context=m"}, "", "option context given twice"},
        {{"context=m"}, R"(dataset "a)", "context=m: the macro is not a list of key \"text\" pairs: a text's closing "
                                         "quote is missing at character 9"},
        {{"context=m"}, R"(dataset a)", "a text in double quotes follows each key at character 9"},
        {{"context=m"}, R"(name "a")", "a key is dataset, states, weight, identifier, trailing, selection, labels or "
                                       "file at character 1"},
        {{"context=m"}, R"(weight "w" weight "v")", "context=m: the key weight is given already; it is given again at "
                                                    "character 12"},
        // file may repeat; the fault is the lone backslash after both
        {{"context=m"}, R"(file "a" file "b" dataset "x\y")", "a backslash in a text comes before a quote or a "
                                                              "backslash at character 29"},
        {{"context=m"}, R"(states "s1 s2")", "context=m: 2 state variables named; the call has 3"},
        {{"context=m"}, std::string(longest_labels_text + 1, ' '), "context=m: the macro is longer than the 16777215"},
    };
    for (const refused &c : cases) {
        std::string trace;
        for (const std::string &word : c.words) trace += "[" + word + "] ";
        SCOPED_TRACE(trace);
        scratch_folder folder;
        // A string state variable: a run that read the data would stop with r(109) instead.
        dataset data = sequences(worked_rows());
        data.variables[1].is_string = true;
        substitute_host host(data);
        host.set_macro("m", c.macro_text);
        std::vector<std::string> arguments = {folder.prefix(), "nodhamdist"};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(host.call(plugin(), arguments), return_code::invalid_syntax);
        EXPECT_TRUE(contains(error_text(host), c.message_part)) << error_text(host);
        EXPECT_TRUE(folder.empty());
    }
}

// context=: what the caller knows names the dataset, the variables, the selection, the
// labels' source and the caller's files; a role it leaves out keeps its number.
TEST(ReportPage, TheContextNamesWhatTheCallerKnows) {
    struct context_case {
        const char *name;
        std::string text;
        std::vector<std::string> rows;   // on the page
        std::vector<std::string> absent; // not on it
    };
    const std::string all = R"(dataset "data/my \"runs\".dta" states "a b c" weight "w" identifier "id" )"
                            R"(selection "in 1/3" labels "the value labels kv" file "D.csv" file "c<1>.csv")";
    const std::vector<context_case> cases = {
        {"every key", all,
         {"<title>kelvane report: my &quot;runs&quot;.dta</title>",
          "<tr><th>Dataset</th><td><code>data/my &quot;runs&quot;.dta</code></td></tr>",
          "<tr><th>Variables</th><td>states <code>a</code> to <code>c</code> (3 time points), weight <code>w</code>, "
          "identifier <code>id</code></td></tr>",
          "3 observations selected in 1 to 3 (<code>in 1/3</code>)", "<tr><th>State labels</th><td>the value labels kv</td>",
          "<code>D.csv</code><br><code>c&lt;1&gt;.csv</code><br><code>"},
         {"from the macro"}},
        {"the identifier only", R"(identifier "id")",
         {"<tr><th>Variables</th><td>states 1 to 3 (3 time points), weight variable 4, identifier <code>id</code></td>",
          "<title>kelvane report: run.html</title>", "from the macro <code>kv</code>"},
         {"Dataset"}},
        {"an empty text", "",
         {"<tr><th>Variables</th><td>3 state variables (1 to 3), weight variable 4, identifier variable 5, in the "
          "order of the variable list</td>"},
         {"Dataset"}},
    };
    for (const context_case &c : cases) {
        SCOPED_TRACE(c.name);
        scratch_folder folder;
        const page_run run = run_with_page(sequences(worked_rows()), {"labels=kv", "context=m"}, folder,
                                           {{"m", c.text}, {"kv", R"(1 "one")"}});
        ASSERT_EQ(run.code, 0) << error_text(run.host);
        for (const std::string &row : c.rows) EXPECT_TRUE(contains(run.page, row)) << row;
        for (const std::string &part : c.absent) EXPECT_FALSE(contains(run.page, part)) << part;
    }
}

// The writer alone, on a distribution far from what a run gives: values so
// large that an axis step is lost in them, or none finite. The axis loops end
// after a bounded number of ticks whatever the values.
TEST(PageWriter, AxesEndWhateverTheValues) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct range_case {
        const char *name;
        double low, high;
        bool ticks; // a finite range has its ticks
    };
    const std::vector<range_case> cases = {
        {"ordinary", 0, 8, true},
        {"one value", 3, 3, true},
        {"a step lost in the values' magnitude", 1e30, 1e30 + 1e14, true},
        {"one value too large for a step of 1", 1e30, 1e30, true},
        {"one value, minus infinity", -infinity, -infinity, false},
        {"unbounded below", -infinity, 1, false},
        {"not a number", std::nan(""), std::nan(""), false},
    };
    page::model page;
    page.costs.codes = {"1", "2"};
    page.costs.length = 2;
    page.costs.costs = {0, 1e30, 1e30, 0, 0, -1e30, -1e30, 0};
    page.costs.rates = {0.5, 0.5, 0.5, 0.5};
    page.state_names = page.costs.codes;
    page.counts = page::state_counts(2, 2);
    page.expected_pairs = 3;
    for (const range_case &c : cases) {
        SCOPED_TRACE(c.name);
        page::histogram &distribution = page.distribution;
        distribution.low = c.low, distribution.high = c.high;
        distribution.min = c.low, distribution.max = c.high;
        distribution.bins = {2, 1};
        distribution.pairs = 3;
        distribution.sum = c.low + 2 * c.high;
        const std::string text = html::page_text(page);
        EXPECT_LT(text.size(), 100000u);
        const std::string::size_type chart = text.find("id=\"histogram-chart\"");
        ASSERT_NE(chart, std::string::npos);
        const std::string histogram = text.substr(chart, text.find("</svg>", chart) - chart);
        long ticks = 0;
        for (std::size_t at = histogram.find("text-anchor=\"middle\">"); at != std::string::npos;
             at = histogram.find("text-anchor=\"middle\">", at + 1))
            ++ticks;
        EXPECT_LE(ticks, 64 + 1) << "the axis title is one of them";
        EXPECT_EQ(ticks > 1, c.ticks) << histogram;
    }
}

} // namespace
} // namespace kelvane::test
