// clara=k through the module as the host calls it, against the plain
// dissimilarities of reference_run.h: every selected sequence with its nearest
// medoid, the cost and the silhouette recomputed from them, the matrix, the
// files, the scalars and the report; the same clustering for the same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "fixture.h"
#include "host/missing_value.h"
#include "host/run_error.h"
#include "persistent_sequences.h"
#include "reference_run.h"

namespace kelvane::test {
namespace {

struct clara_case {
    const char *name;
    int sequences;
    int length;
    int codes;
    int distinct; // 0: each sequence drawn on its own; else that many patterns, repeated
    int clusters;
    std::string norm; // empty: none
    std::vector<std::string> words; // beyond clara=, scalars= and norm=
};

void PrintTo(const clara_case &c, std::ostream *out) { *out << c.name; }

// T states (codes 1, 4, 7, ... and the missing code .b), a weight (some 0),
// an identifier, and the cluster variable holding -1.
std::vector<std::vector<double>> clara_rows(const clara_case &c, unsigned seed) {
    draws draw(seed);
    // a code first, and then at a move the missing code as one more state
    const persistent_chain chain = {[&](draws &d) { return d.between(1, c.codes); }, [](int, int) { return 0.25; },
                                    [&](draws &d, int, int) { return d.between(1, c.codes + 1); }};
    auto draw_states = [&] {
        std::vector<double> states;
        for (int state : persistent_sequence(draw, chain, c.length))
            states.push_back(state > c.codes ? missing_code(2) : 3.0 * state - 2);
        return states;
    };
    std::vector<std::vector<double>> patterns;
    for (int k = 0; k < c.distinct; ++k) patterns.push_back(draw_states());
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < c.sequences; ++k) {
        std::vector<double> row = c.distinct == 0 ? draw_states() : patterns[draw.between(0, c.distinct - 1)];
        row.push_back(draw.uniform() < 1.0 / 6 ? 0.0 : draw.uniform() * 3 + 0.25);
        row.push_back(500.0 + 3 * k);
        row.push_back(-1);
        rows.push_back(row);
    }
    return rows;
}

struct module_run {
    int code;
    substitute_host host;
};

module_run run_module(const std::vector<std::vector<double>> &rows, int columns, const std::string &prefix,
                      const std::vector<std::string> &words, const std::vector<bool> &selected = {}) {
    substitute_host host(sequences(rows, "cluster"));
    if (!selected.empty()) host.set_if(selected);
    host.define_matrix("M", static_cast<int>(rows.size()), columns);
    std::vector<std::string> arguments = {prefix, "M"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const int code = host.call(plugin(), arguments);
    return {code, std::move(host)};
}

std::vector<std::string> words_of(const clara_case &c) {
    std::vector<std::string> words = {"clara=" + std::to_string(c.clusters), "scalars=k"};
    if (!c.norm.empty()) words.push_back("norm=" + c.norm);
    words.insert(words.end(), c.words.begin(), c.words.end());
    return words;
}

// What a clustering of the selected sequences must be, from the plain distances.
struct expected_clustering {
    std::vector<float> own;    // per selected sequence: its distance to its own medoid
    double cost = 0;           // weighted mean of own
    double silhouette = 0;
    std::string distance_list; // "m n d \n" per selected sequence
};

// Checks the stored clusters and matrix against the distances to the medoids
// the run reports, and gives what the rest of the run must show.
expected_clustering check_clusters(const module_run &run, const reference_run &reference, const std::string &norm,
                                   int k, const std::vector<std::size_t> &selected) {
    expected_clustering expected;
    std::vector<std::size_t> medoids; // 0-based sequences
    for (int c = 1; c <= k; ++c) {
        const double observation = run.host.scalars().at("k_medoid" + std::to_string(c));
        medoids.push_back(static_cast<std::size_t>(observation) - 1);
        EXPECT_NE(std::find(selected.begin(), selected.end(), medoids.back()), selected.end()) << "medoid " << c;
    }
    EXPECT_TRUE(std::is_sorted(medoids.begin(), medoids.end()) &&
                std::adjacent_find(medoids.begin(), medoids.end()) == medoids.end())
        << "clusters numbered in the data order of their medoids";
    const std::vector<double> &clusters = run.host.data().variables.back().values;
    double weight = 0, cost = 0, silhouette = 0;
    for (std::size_t m : selected) {
        std::vector<float> to(k);
        for (int c = 0; c < k; ++c) {
            const std::size_t other = medoids[c];
            to[c] = m == other ? 0.0f
                               : reference.on_scale(norm, reference.dissimilarity(std::max(m, other), std::min(m, other)));
            EXPECT_EQ(bits(run.host.find_matrix("M")->at(int(m) + 1, c + 1)), bits(to[c])) << m + 1 << ", " << c + 1;
        }
        const auto is_medoid = std::find(medoids.begin(), medoids.end(), m);
        const int own = is_medoid != medoids.end() ? int(is_medoid - medoids.begin())
                                                   : int(std::min_element(to.begin(), to.end()) - to.begin());
        EXPECT_EQ(clusters[m], own + 1) << "observation " << m + 1;
        const float a = to[own];
        float b = std::numeric_limits<float>::infinity();
        for (int c = 0; c < k; ++c)
            if (c != own) b = std::min(b, to[c]);
        weight += reference.weight(m);
        cost += reference.weight(m) * a;
        silhouette += reference.weight(m) * (a == 0 && b == 0 ? 0.0 : (double(b) - a) / std::max(a, b));
        expected.own.push_back(a);
        expected.distance_list +=
            printed((std::to_string(m + 1) + " " + std::to_string(medoids[own] + 1) + " %f \n").c_str(), a);
    }
    expected.cost = cost / weight;
    expected.silhouette = silhouette / weight;
    return expected;
}

std::vector<std::size_t> every_sequence(std::size_t count) {
    std::vector<std::size_t> all(count);
    for (std::size_t m = 0; m < count; ++m) all[m] = m;
    return all;
}

const std::vector<clara_case> cases = {
    {"FourClusters", 300, 20, 4, 0, 4, "", {"samples=25", "seed=3"}},
    {"TenClustersDefaults", 260, 12, 6, 0, 10, "", {}},
    {"Normalised", 150, 16, 3, 0, 3, "yujianbo", {"samplesize=30", "seed=18446744073709551615"}},
    {"FewerPatternsThanClusters", 90, 10, 3, 3, 5, "", {"samples=8"}}, // some medoids repeat a sequence
    {"ManyStates", 120, 8, 39, 0, 3, "maxdist", {"samples=12"}},
};

class ClaraRun : public ::testing::TestWithParam<clara_case> {};

TEST_P(ClaraRun, EverySequenceWithItsNearestMedoid) {
    const clara_case &c = GetParam();
    const auto rows = clara_rows(c, 40 + c.sequences);
    const reference_run reference(without_trailing(rows));
    const std::vector<std::size_t> all = every_sequence(rows.size());
    std::vector<double> first_clusters;
    for (const std::string &kernel : kernels_for(c.codes + 1)) { // and the missing code
        if (!kernel_runs_here(kernel)) continue;
        SCOPED_TRACE(kernel);
        const forced_kernel forced(kernel);
        scratch_folder folder;
        const module_run run = run_module(rows, c.clusters, folder.prefix(), words_of(c));
        ASSERT_EQ(run.code, 0) << error_text(run.host);

        const expected_clustering expected = check_clusters(run, reference, c.norm, c.clusters, all);
        const auto &scalars = run.host.scalars();
        EXPECT_EQ(bits(scalars.at("k_cost")), bits(expected.cost));
        EXPECT_EQ(bits(scalars.at("k_silhouette")), bits(expected.silhouette));
        EXPECT_EQ(scalars.at("k_count"), double(rows.size()));
        EXPECT_EQ(run.host.find_matrix("M")->store_count(), rows.size() * c.clusters);

        EXPECT_EQ(first_difference(read_file(folder.path() / "distancelist.dat"), expected.distance_list), "");
        EXPECT_EQ(read_file(folder.path() / "substitution.dat"), reference.substitution_file());
        EXPECT_EQ(read_file(folder.path() / "idmapping.dat"), reference.identifier_file());
        std::string medoids = "Medoids:";
        for (int k = 1; k <= c.clusters; ++k) {
            medoids += ' ';
            medoids += std::to_string(int(scalars.at("k_medoid" + std::to_string(k))));
        }
        EXPECT_EQ(pieces_from(run.host, "Basic statistics: ", 4),
                  (std::vector<std::string>{summary_line(expected.own, c.length), "\n",
                                            "CLARA: k = " + std::to_string(c.clusters) +
                                                printed(" cost = %.2f", expected.cost) +
                                                printed(" silhouette = %.4f\n", expected.silhouette),
                                            medoids + "\n"}));
        // every kernel gives the same bits, so the same clustering
        if (first_clusters.empty()) first_clusters = run.host.data().variables.back().values;
        EXPECT_EQ(run.host.data().variables.back().values, first_clusters);
    }
}

INSTANTIATE_TEST_SUITE_P(Clara, ClaraRun, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<clara_case> &info) { return info.param.name; });

TEST(ClaraRuns, OneSeedOneClustering) {
    const clara_case c{"", 400, 15, 5, 0, 5, "", {"samples=10"}};
    const auto rows = clara_rows(c, 8);
    auto words = words_of(c);
    const module_run first = run_module(rows, 5, "no", words);
    const module_run again = run_module(rows, 5, "no", words);
    words.push_back("seed=2");
    const module_run other_seed = run_module(rows, 5, "no", words);
    ASSERT_EQ(first.code, 0);
    ASSERT_EQ(again.code, 0);
    ASSERT_EQ(other_seed.code, 0);
    EXPECT_EQ(first.host.data().variables.back().values, again.host.data().variables.back().values);
    EXPECT_EQ(first.host.scalars(), again.host.scalars());
    // another seed's samples give a clustering just as consistent
    const reference_run reference(without_trailing(rows));
    const expected_clustering expected = check_clusters(other_seed, reference, "", 5, every_sequence(rows.size()));
    EXPECT_EQ(bits(other_seed.host.scalars().at("k_cost")), bits(expected.cost));
}

// Only the selected sequences are sampled, clustered and stored; numbers are observation numbers.
TEST(ClaraRuns, SelectionByIf) {
    const clara_case c{"", 120, 10, 4, 0, 3, "", {"samples=6"}};
    const auto rows = clara_rows(c, 21);
    std::vector<bool> selected(rows.size());
    std::vector<std::size_t> chosen;
    for (std::size_t m = 0; m < rows.size(); ++m)
        if ((selected[m] = m % 3 != 1)) chosen.push_back(m);
    const module_run run = run_module(rows, 3, "no", words_of(c), selected);
    ASSERT_EQ(run.code, 0) << error_text(run.host);
    // The costs come from the selection alone: the plain run of the selected rows.
    std::vector<std::vector<double>> selected_rows;
    for (std::size_t m : chosen) selected_rows.push_back(rows[m]);
    const reference_run of_selection(without_trailing(selected_rows));
    const std::vector<double> &clusters = run.host.data().variables.back().values;
    for (std::size_t m = 0; m < rows.size(); ++m)
        if (!selected[m]) {
            EXPECT_EQ(clusters[m], -1) << "observation " << m + 1 << " is not selected";
        }
    double weight = 0, cost = 0;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        float nearest = std::numeric_limits<float>::infinity();
        for (int c = 1; c <= 3; ++c) {
            const std::size_t medoid = std::size_t(run.host.scalars().at("k_medoid" + std::to_string(c))) - 1;
            const std::size_t j = std::find(chosen.begin(), chosen.end(), medoid) - chosen.begin();
            ASSERT_LT(j, chosen.size()) << "medoid " << c << " is selected";
            const float d = j == k ? 0.0f : of_selection.dissimilarity(std::max(j, k), std::min(j, k));
            EXPECT_EQ(bits(run.host.find_matrix("M")->at(int(chosen[k]) + 1, c)), bits(d));
            if (d < nearest) nearest = d;
        }
        weight += of_selection.weight(k);
        cost += of_selection.weight(k) * nearest;
    }
    EXPECT_EQ(bits(run.host.scalars().at("k_cost")), bits(cost / weight));
}

// A selection as small as the default sample is clustered whole, by PAM: its
// cost is never below the best of all medoid sets, found by trying each.
TEST(ClaraRuns, SmallSelectionAgainstEveryMedoidSet) {
    for (int k : {2, 3, 4}) {
        const clara_case c{"", 14, 9, 3, 0, k, "", {}};
        const auto rows = clara_rows(c, 100 + k);
        const reference_run reference(without_trailing(rows));
        const module_run run = run_module(rows, k, "no", words_of(c));
        ASSERT_EQ(run.code, 0) << error_text(run.host);
        const std::size_t n = rows.size();
        auto d = [&](std::size_t i, std::size_t j) { return i == j ? 0.0f : reference.dissimilarity(std::max(i, j), std::min(i, j)); };
        double weight = 0;
        for (std::size_t i = 0; i < n; ++i) weight += reference.weight(i);
        double best = std::numeric_limits<double>::infinity();
        for (std::uint32_t set = 0; set < (1u << n); ++set) {
            if (std::popcount(set) != k) continue;
            double total = 0;
            for (std::size_t i = 0; i < n; ++i) {
                float nearest = std::numeric_limits<float>::infinity();
                for (std::size_t j = 0; j < n; ++j)
                    if (set >> j & 1) nearest = std::min(nearest, d(i, j));
                total += reference.weight(i) * nearest;
            }
            best = std::min(best, total / weight);
        }
        EXPECT_GE(run.host.scalars().at("k_cost"), best) << k << " clusters";
        EXPECT_LE(run.host.scalars().at("k_cost"), best * 1.05) << k << " clusters: PAM is near the best";
        // the whole selection as the one sample: the same run
        auto whole = words_of(c);
        whole.insert(whole.end(), {"samples=1", "samplesize=14"});
        const module_run once = run_module(rows, k, "no", whole);
        EXPECT_EQ(once.host.scalars(), run.host.scalars());
    }
}

// Break while the samples are clustered: r(1), no cluster stored, no file, no scalar.
TEST(ClaraRuns, BreakStopsTheClustering) {
    const clara_case c{"", 20000, 60, 5, 0, 8, "", {"samples=100"}}; // polls come every 2^27 units of work
    const auto rows = clara_rows(c, 9);
    // beyond the host's largest matrix: none is stored
    auto call = [&](substitute_host &host, const std::string &prefix) {
        std::vector<std::string> arguments = {prefix, "nodhamdist"};
        for (const std::string &word : words_of(c)) arguments.push_back(word);
        return host.call(plugin(), arguments);
    };
    scratch_folder folder, broken_folder;
    substitute_host whole(sequences(rows, "cluster"));
    ASSERT_EQ(call(whole, folder.prefix()), 0) << error_text(whole);
    const std::uint64_t polls = whole.poll_count();
    ASSERT_GE(polls, 4u) << "the clustering polls as it goes";

    substitute_host host(sequences(rows, "cluster"));
    host.press_break_at_poll(polls * 3 / 4); // the clustering is most of the work
    EXPECT_EQ(call(host, broken_folder.prefix()), return_code::break_pressed);
    substitute_host::clear_break(); // the host's Break is the process's, as Stata's is
    const std::vector<double> &clusters = host.data().variables.back().values;
    EXPECT_TRUE(std::all_of(clusters.begin(), clusters.end(), [](double v) { return v == -1; }));
    EXPECT_TRUE(host.scalars().empty());
    EXPECT_TRUE(broken_folder.empty());
}

// ---- clara=A-B

// The rows' host with a cluster variable per k of the range after the identifier.
substitute_host range_host(const std::vector<std::vector<double>> &rows, std::size_t ks) {
    dataset data = sequences(rows, "cluster1");
    for (std::size_t k = 2; k <= ks; ++k)
        data.variables.push_back({"cluster" + std::to_string(k), data.variables.back().values, false});
    return substitute_host(data);
}

module_run run_range(const std::vector<std::vector<double>> &rows, std::size_t ks, const std::string &prefix,
                     const std::vector<std::string> &words) {
    substitute_host host = range_host(rows, ks);
    host.define_matrix("M", static_cast<int>(ks), 8);
    std::vector<std::string> arguments = {prefix, "M"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    const int code = host.call(plugin(), arguments);
    return {code, std::move(host)};
}

const std::vector<double> &cluster_variable(const substitute_host &host, std::size_t from_last) {
    const auto &variables = host.data().variables;
    return variables[variables.size() - 1 - from_last].values;
}

// clara=A-A is clara=A: the same samples (40 + 2A), the same winner, its
// clusters, distance list and summary; its cost and silhouette as avgdist and ams.
TEST(ClaraRangeRuns, ARangeOfOneKIsThatK) {
    const clara_case c{"", 300, 20, 4, 0, 4, "", {"samples=25", "seed=3"}};
    const auto rows = clara_rows(c, 340);
    scratch_folder one_folder, range_folder;
    const module_run one = run_module(rows, 4, one_folder.prefix(), words_of(c));
    const module_run range = run_range(rows, 1, range_folder.prefix(), {"clara=4-4", "scalars=k", "samples=25", "seed=3"});
    ASSERT_EQ(one.code, 0) << error_text(one.host);
    ASSERT_EQ(range.code, 0) << error_text(range.host);
    EXPECT_EQ(cluster_variable(range.host, 0), cluster_variable(one.host, 0));
    const auto &one_scalars = one.host.scalars(), &range_scalars = range.host.scalars();
    for (int m = 1; m <= 4; ++m)
        EXPECT_EQ(range_scalars.at("k_k4_m" + std::to_string(m)), one_scalars.at("k_medoid" + std::to_string(m)));
    EXPECT_EQ(bits(range_scalars.at("k_k4_avgdist")), bits(one_scalars.at("k_cost")));
    EXPECT_EQ(bits(range_scalars.at("k_k4_ams")), bits(one_scalars.at("k_silhouette")));
    for (const char *summary : {"k_min", "k_max", "k_mean", "k_count"})
        EXPECT_EQ(bits(range_scalars.at(summary)), bits(one_scalars.at(summary))) << summary;
    EXPECT_EQ(read_file(range_folder.path() / "distancelist.dat"), read_file(one_folder.path() / "distancelist.dat"));
}

// Each k of clara=2-5 is the clustering of clara=k on the same samples (the
// size given, as the defaults differ), in its own variable; the matrix and the
// scalars hold the same quality table; the distance list is of the highest ams.
TEST(ClaraRangeRuns, EachKIsItsOwnRunWithTheQualityTable) {
    const clara_case c{"", 220, 14, 5, 0, 0, "yujianbo", {}};
    const auto rows = clara_rows(c, 77);
    const std::vector<std::string> shared = {"samples=12", "samplesize=30", "seed=5", "norm=yujianbo", "scalars=k"};
    scratch_folder range_folder;
    std::vector<std::string> words = {"clara=2-5"};
    words.insert(words.end(), shared.begin(), shared.end());
    const module_run range = run_range(rows, 4, range_folder.prefix(), words);
    ASSERT_EQ(range.code, 0) << error_text(range.host);
    const auto &scalars = range.host.scalars();
    const substitute::host_matrix &table = *range.host.find_matrix("M");
    int highest = 0;
    double highest_ams = -2;
    std::string expected_lines, highest_list;
    for (int k = 2; k <= 5; ++k) {
        SCOPED_TRACE("k = " + std::to_string(k));
        scratch_folder folder;
        std::vector<std::string> one_words = {"clara=" + std::to_string(k)};
        one_words.insert(one_words.end(), shared.begin(), shared.end());
        const module_run one = run_module(rows, k, folder.prefix(), one_words);
        ASSERT_EQ(one.code, 0) << error_text(one.host);
        EXPECT_EQ(cluster_variable(range.host, static_cast<std::size_t>(5 - k)), cluster_variable(one.host, 0));
        const std::string stub = "k_k" + std::to_string(k) + "_";
        std::string medoids = "Medoids:";
        for (int m = 1; m <= k; ++m) {
            EXPECT_EQ(scalars.at(stub + "m" + std::to_string(m)), one.host.scalars().at("k_medoid" + std::to_string(m)));
            medoids += ' ';
            medoids += std::to_string(int(scalars.at(stub + "m" + std::to_string(m))));
        }
        EXPECT_EQ(bits(scalars.at(stub + "avgdist")), bits(one.host.scalars().at("k_cost")));
        EXPECT_EQ(bits(scalars.at(stub + "ams")), bits(one.host.scalars().at("k_silhouette")));
        EXPECT_EQ(table.at(k - 1, 1), k);
        const char *columns[] = {"avgdist", "ams", "pbm", "db", "xb", "ari08", "jc08"};
        for (int column = 0; column < 7; ++column)
            EXPECT_EQ(bits(table.at(k - 1, column + 2)), bits(scalars.at(stub + columns[column]))) << columns[column];
        const double ari08 = scalars.at(stub + "ari08"), jc08 = scalars.at(stub + "jc08");
        EXPECT_GE(ari08, 1); // the winner agrees with itself
        EXPECT_LE(ari08, 12);
        EXPECT_GE(jc08, 1);
        EXPECT_LE(jc08, 12);
        expected_lines += "CLARA: k = " + std::to_string(k) + printed(" avgdist = %.2f", scalars.at(stub + "avgdist")) +
                          printed(" ams = %.4f", scalars.at(stub + "ams")) +
                          printed(" pbm = %.4f", scalars.at(stub + "pbm")) +
                          printed(" db = %.4f", scalars.at(stub + "db")) + printed(" xb = %.4f", scalars.at(stub + "xb")) +
                          " ari08 = " + std::to_string(int(ari08)) + " jc08 = " + std::to_string(int(jc08)) +
                          " of 12\n" + medoids + "\n";
        if (scalars.at(stub + "ams") > highest_ams) {
            highest_ams = scalars.at(stub + "ams"), highest = k;
            highest_list = read_file(folder.path() / "distancelist.dat");
        }
    }
    EXPECT_EQ(first_difference(read_file(range_folder.path() / "distancelist.dat"), highest_list), "");
    expected_lines += "Highest ams: k = " + std::to_string(highest) +
                      "; the distance list and the summary are of its clusters\n";
    const std::string shown = range.host.displayed_text();
    const std::size_t start = shown.find("CLARA: k = 2 ");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(shown.substr(start, expected_lines.size()), expected_lines);
}

// More clusters than distinct sequences: some medoids repeat one (at distance 0 from another) and
// every sequence is a medoid's copy, so xb and pbm have no finite value: missing in the matrix and
// the scalars (the host holds no NaN or infinity), "." in the lines.
TEST(ClaraRangeRuns, IndicesWithoutAFiniteValueAreMissing) {
    const clara_case c{"", 90, 10, 3, 3, 0, "", {}};
    const auto rows = clara_rows(c, 93);
    const module_run range = run_range(rows, 2, "no", {"clara=4-5", "samples=8", "scalars=k"});
    ASSERT_EQ(range.code, 0) << error_text(range.host);
    const substitute::host_matrix &table = *range.host.find_matrix("M");
    for (int k = 4; k <= 5; ++k) {
        SCOPED_TRACE("k = " + std::to_string(k));
        const std::string stub = "k_k" + std::to_string(k) + "_";
        EXPECT_EQ(range.host.scalars().at(stub + "avgdist"), 0);
        for (const char *index : {"pbm", "xb"}) EXPECT_TRUE(is_missing_value(range.host.scalars().at(stub + index)));
        EXPECT_TRUE(is_missing_value(table.at(k - 3, 4))); // pbm
        EXPECT_TRUE(is_missing_value(table.at(k - 3, 6))); // xb
        const std::string shown = range.host.displayed_text();
        const std::size_t line = shown.find("CLARA: k = " + std::to_string(k) + " avgdist = 0.00 ams = ");
        ASSERT_NE(line, std::string::npos) << shown;
        EXPECT_NE(shown.substr(line, shown.find('\n', line) - line).find(" pbm = . db = 0.0000 xb = . "),
                  std::string::npos)
            << shown;
    }
}

} // namespace
} // namespace kelvane::test
