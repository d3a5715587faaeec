// --clara: the clusters file against the plain run's pair distances (each row in
// the cluster of its nearest medoid, the cost its weighted mean distance), two
// obvious groups found by hand, one seed one file, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <sstream>

#include "tool.h"

namespace kelvane::test {
namespace {

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// The full matrix file of a plain run: d[i][j] by row order.
std::vector<std::vector<double>> full_matrix(const std::string &file) {
    std::vector<std::vector<double>> d;
    const std::vector<std::string> lines = split(file, '\n');
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> cells = split(lines[k], ',');
        d.emplace_back();
        for (std::size_t c = 1; c < cells.size(); ++c) d.back().push_back(std::stod(cells[c]));
    }
    return d;
}

struct clusters_file {
    std::vector<std::string> identifiers;
    std::vector<int> clusters;
    std::vector<bool> medoid;
};

clusters_file read_clusters(const std::string &file, const std::string &corner) {
    const std::vector<std::string> lines = split(file, '\n');
    clusters_file read;
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return read;
    EXPECT_EQ(lines[0], corner + ",cluster,medoid");
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> cells = split(lines[k], ',');
        EXPECT_EQ(cells.size(), 3u) << lines[k];
        if (cells.size() != 3) continue;
        read.identifiers.push_back(cells[0]);
        read.clusters.push_back(std::stoi(cells[1]));
        EXPECT_TRUE(cells[2] == "0" || cells[2] == "1") << lines[k];
        read.medoid.push_back(cells[2] == "1");
    }
    return read;
}

struct clara_run {
    tool_result result;
    std::string clusters, matrix, quality;
};

// Runs the tool on the CSV; "@" in an argument stands for the run's folder.
clara_run run_in_folder(const std::string &csv, std::vector<std::string> arguments) {
    scratch_folder folder;
    write_text(folder.path() / "data.csv", csv);
    arguments.insert(arguments.begin(), (folder.path() / "data.csv").string());
    for (std::string &word : arguments)
        if (const std::size_t at = word.find('@'); at != std::string::npos) word.replace(at, 1, folder.path().string());
    clara_run run{run_tool(arguments), "", "", ""};
    auto text_of = [&](const char *name) {
        return std::filesystem::exists(folder.path() / name) ? read_file(folder.path() / name) : std::string("(none)");
    };
    run.clusters = text_of("clusters.csv");
    run.matrix = text_of("D.csv");
    run.quality = text_of("quality.csv");
    return run;
}

// The cost the report line shows, "cost = %.2f".
double shown_cost(const std::string &out) {
    const std::size_t at = out.find("cost = ");
    return at == std::string::npos ? std::numeric_limits<double>::quiet_NaN() : std::stod(out.substr(at + 7));
}

// Checks the clusters against the pair distances: one medoid per cluster, numbered in the data order of
// the medoids, every row in the cluster of its nearest medoid (the lowest number on ties), and the
// report's cost the weighted mean distance to it. Returns the medoids' row indices.
std::vector<std::size_t> expect_nearest_medoids(const clusters_file &read, const std::vector<std::vector<double>> &d,
                                                const std::vector<double> &weights, std::size_t k,
                                                const std::string &out, const std::string &name) {
    std::vector<std::size_t> medoids;
    for (std::size_t i = 0; i < read.medoid.size(); ++i)
        if (read.medoid[i]) medoids.push_back(i);
    EXPECT_EQ(medoids.size(), k) << name;
    if (medoids.size() != k || d.size() != read.clusters.size()) return medoids;
    for (std::size_t c = 0; c < k; ++c) EXPECT_EQ(read.clusters[medoids[c]], static_cast<int>(c + 1)) << name;
    double weighted = 0, total = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        std::size_t nearest = 0;
        for (std::size_t c = 1; c < k; ++c)
            if (d[i][medoids[c]] < d[i][medoids[nearest]]) nearest = c;
        EXPECT_EQ(read.clusters[i], static_cast<int>(nearest + 1)) << name << ": row " << i;
        weighted += weights[i] * d[i][medoids[nearest]];
        total += weights[i];
    }
    EXPECT_NEAR(shown_cost(out), weighted / total, 0.005 + 1e-9) << name;
    return medoids;
}

// Two groups far apart: the first three always in state 1 or 2 early, the last four in 3 or 4.
const std::string two_groups_csv = "s1,s2,s3,s4,w,id\n"
                                   "1,1,1,1,1,101\n"
                                   "1,1,2,1,1,102\n"
                                   "1,2,1,1,2,103\n"
                                   "3,3,3,3,1,201\n"
                                   "3,3,4,3,1,202\n"
                                   "4,3,3,3,1,203\n"
                                   "3,3,3,4,1,204\n";
const std::vector<double> two_groups_weights = {1, 1, 2, 1, 1, 1, 1};

TEST(Clara, TwoObviousGroupsAreTheTwoClustersForEverySeedAndSampleSize) {
    const clara_run plain = run_in_folder(two_groups_csv, {"--matrix-out", "@/D.csv", "--full"});
    ASSERT_EQ(plain.result.status, 0) << plain.result.out << plain.result.err;
    const std::vector<std::vector<double>> d = full_matrix(plain.matrix);
    for (const char *seed : {"1", "7", "18446744073709551615"})
        for (const char *size : {"2", "4", "7"}) {
            const std::string name = std::string("seed ") + seed + ", sample size " + size;
            const clara_run run = run_in_folder(two_groups_csv, {"--clara", "2", "--clusters", "@/clusters.csv",
                                                                 "--seed", seed, "--sample-size", size, "--samples", "20"});
            ASSERT_EQ(run.result.status, 0) << name << run.result.out << run.result.err;
            const clusters_file read = read_clusters(run.clusters, "id");
            EXPECT_EQ(read.identifiers, (std::vector<std::string>{"101", "102", "103", "201", "202", "203", "204"}));
            EXPECT_EQ(read.clusters, (std::vector<int>{1, 1, 1, 2, 2, 2, 2})) << name;
            expect_nearest_medoids(read, d, two_groups_weights, 2, run.result.out, name);
        }
}

// A selection (--in, --if): the rows, the medoids and the matrix's rows are those of the selected
// observations, by observation number.
TEST(Clara, ASelectionClustersItsOwnObservationsOnly) {
    std::string csv = "s1,s2,s3,s4,w,id,keep\n";
    const std::vector<std::string> lines = split(two_groups_csv, '\n');
    const std::vector<std::string> keep = {"1", "0", "1", "1", "0", "1", "1"};
    for (std::size_t k = 1; k < lines.size(); ++k) csv += lines[k] + "," + keep[k - 1] + "\n";
    csv += "2,2,2,2,1,999,1\n"; // outside --in
    const std::vector<std::string> selection = {"s1-s4", "w", "id", "--in", "1/7", "--if", "keep"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), selection.begin(), selection.end());
        return more;
    };
    const clara_run plain = run_in_folder(csv, with({"--matrix-out", "@/D.csv", "--full"}));
    ASSERT_EQ(plain.result.status, 0) << plain.result.out << plain.result.err;
    const clara_run run = run_in_folder(csv, with({"--clara", "2", "--clusters", "@/clusters.csv", "--matrix-out",
                                                   "@/D.csv", "--sample-size", "3", "--seed", "4"}));
    ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
    const clusters_file read = read_clusters(run.clusters, "id");
    EXPECT_EQ(read.identifiers, (std::vector<std::string>{"101", "103", "201", "203", "204"}));
    EXPECT_EQ(read.clusters, (std::vector<int>{1, 1, 2, 2, 2}));
    const std::vector<std::size_t> medoids =
        expect_nearest_medoids(read, full_matrix(plain.matrix), {1, 2, 1, 1, 1}, 2, run.result.out, "selection");
    ASSERT_EQ(medoids.size(), 2u);
    const std::vector<std::string> matrix_lines = split(run.matrix, '\n');
    ASSERT_EQ(matrix_lines.size(), 6u);
    EXPECT_EQ(matrix_lines[0], "id," + read.identifiers[medoids[0]] + "," + read.identifiers[medoids[1]]);
}

// With the whole data as the sample, the medoids are those of PAM, here the best pair by exhaustive search.
TEST(Clara, TheWholeDataAsTheSampleGivesTheBestMedoidsByExhaustiveSearch) {
    std::mt19937 generator(16);
    std::uniform_int_distribution<int> state(1, 3), weight(0, 3);
    std::string csv = "a1,a2,a3,a4,a5,w,key\n";
    std::vector<double> weights;
    for (int i = 0; i < 12; ++i) {
        for (int t = 0; t < 5; ++t) csv += std::to_string(state(generator)) + ",";
        weights.push_back(i == 0 ? 1 : weight(generator));
        csv += std::to_string(static_cast<int>(weights.back())) + "," + std::to_string(500 - i) + "\n";
    }
    const clara_run plain = run_in_folder(csv, {"--matrix-out", "@/D.csv", "--full"});
    ASSERT_EQ(plain.result.status, 0) << plain.result.out << plain.result.err;
    const std::vector<std::vector<double>> d = full_matrix(plain.matrix);
    for (const char *k : {"2", "3"}) {
        const std::size_t clusters = std::stoul(k);
        const clara_run run = run_in_folder(csv, {"--clara", k, "--clusters", "@/clusters.csv", "--sample-size", "12",
                                                  "--samples", "1", "--matrix-out", "@/D.csv"});
        ASSERT_EQ(run.result.status, 0) << run.result.out << run.result.err;
        const std::vector<std::size_t> medoids =
            expect_nearest_medoids(read_clusters(run.clusters, "key"), d, weights, clusters, run.result.out, k);
        auto cost = [&](const std::vector<std::size_t> &set) {
            double sum = 0;
            for (std::size_t i = 0; i < d.size(); ++i) {
                double nearest = std::numeric_limits<double>::infinity();
                for (std::size_t m : set) nearest = std::min(nearest, d[i][m]);
                sum += weights[i] * nearest;
            }
            return sum;
        };
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t a = 0; a < 12; ++a)
            for (std::size_t b = a + 1; b < 12; ++b) {
                if (clusters == 2) best = std::min(best, cost({a, b}));
                else
                    for (std::size_t c = b + 1; c < 12; ++c) best = std::min(best, cost({a, b, c}));
            }
        EXPECT_NEAR(cost(medoids), best, 1e-4 * best) << k;
        // The matrix file: a row per observation, the medoids' columns of the plain matrix.
        const std::vector<std::string> lines = split(run.matrix, '\n');
        ASSERT_EQ(lines.size(), 13u) << k;
        std::string header = "key";
        for (std::size_t m : medoids) header.append(",").append(std::to_string(500 - static_cast<int>(m)));
        EXPECT_EQ(lines[0], header) << k;
        for (std::size_t i = 0; i < 12; ++i) {
            const std::vector<std::string> cells = split(lines[i + 1], ',');
            ASSERT_EQ(cells.size(), clusters + 1) << lines[i + 1];
            for (std::size_t c = 0; c < clusters; ++c)
                EXPECT_FLOAT_EQ(std::stof(cells[c + 1]), static_cast<float>(d[i][medoids[c]])) << k << " row " << i;
        }
    }
}

// 40 sequences of 6 time points in 4 states from the seed, weights 1 to 3 (also put in `weights`).
std::string generated_csv(unsigned seed, std::vector<double> &weights) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> state(1, 4);
    std::string csv = "s1,s2,s3,s4,s5,s6,w,id\n";
    for (int i = 0; i < 40; ++i) {
        for (int t = 0; t < 6; ++t) csv += std::to_string(state(generator)) + ",";
        weights.push_back(1 + i % 3);
        csv += std::to_string(1 + i % 3) + "," + std::to_string(i + 1) + "\n";
    }
    return csv;
}

// Generated data with small samples: any clustering CLARA keeps assigns each row to its nearest medoid;
// the same seed gives the same file, and the cost is never below the best of the whole data's PAM run.
TEST(Clara, SmallSamplesAssignEveryRowToItsNearestMedoidAndOneSeedGivesOneFile) {
    std::vector<double> weights;
    const std::string csv = generated_csv(5, weights);
    const clara_run plain = run_in_folder(csv, {"--matrix-out", "@/D.csv", "--full"});
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    const std::vector<std::vector<double>> d = full_matrix(plain.matrix);
    const std::vector<std::string> arguments = {"--clara", "4", "--clusters", "@/clusters.csv", "--sample-size",
                                                "10", "--samples", "5", "--seed", "99"};
    const clara_run first = run_in_folder(csv, arguments), second = run_in_folder(csv, arguments);
    ASSERT_EQ(first.result.status, 0) << first.result.out << first.result.err;
    expect_nearest_medoids(read_clusters(first.clusters, "id"), d, weights, 4, first.result.out, "seed 99");
    EXPECT_EQ(first.clusters, second.clusters);
    const clara_run whole = run_in_folder(csv, {"--clara", "4", "--clusters", "@/clusters.csv", "--sample-size", "40",
                                                "--samples", "1"});
    ASSERT_EQ(whole.result.status, 0) << whole.result.err;
    EXPECT_GE(shown_cost(first.result.out) + 0.005, shown_cost(whole.result.out));
}

TEST(Clara, RefusalsOfTheToolAndOfThePlugin) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"--clara", "2"}, 2, "--clara requires --clusters"},
        {{"--clusters", "@/clusters.csv"}, 2, "--clusters requires --clara"},
        {{"--samples", "5", "--matrix-out", "@/D.csv"}, 2, "--samples requires --clara"},
        {{"--seed", "5", "--matrix-out", "@/D.csv"}, 2, "--seed requires --clara"},
        {{"--clara", "2", "--clusters", "@/clusters.csv", "--centre", "@/c.csv"}, 2, "excludes"},
        {{"--clara", "2", "--clusters", "@/clusters.csv", "--ref", "w"}, 2, "excludes"},
        {{"--clara", "2", "--clusters", "@/data.csv"}, 2, "is the dataset file"},
        {{"--clara", "2", "--clusters", "@/none/clusters.csv"}, 2, "cannot write in"},
        {{"--clara", "1", "--clusters", "@/clusters.csv"}, 198, "r(198);"},
        {{"--clara", "2", "--clusters", "@/clusters.csv", "--samples", "0"}, 198, "r(198);"},
        {{"--clara", "2", "--clusters", "@/clusters.csv", "--seed", "18446744073709551616"}, 198, "r(198);"},
        {{"--clara", "8", "--clusters", "@/clusters.csv"}, 459 & 0xFF, "r(459);"},
        {{"--clara", "2", "--clusters", "@/clusters.csv", "--sample-size", "8"}, 459 & 0xFF, "r(459);"},
    };
    for (const auto &c : cases) {
        const clara_run run = run_in_folder(two_groups_csv, c.arguments);
        const std::string name = c.arguments[0] + " " + c.arguments[1] + " ... " + c.arguments.back();
        EXPECT_EQ(run.result.status, c.status) << name << run.result.out << run.result.err;
        EXPECT_NE((run.result.out + run.result.err).find(c.message), std::string::npos)
            << name << run.result.out << run.result.err;
        EXPECT_EQ(run.clusters, "(none)") << name;
    }
}

// --clara A-B: the clusters file a column per k, each that of --clara k on the same samples; the
// quality file a row per k, its medoids those of --clara k, avgdist and ams from the pair distances.
TEST(ClaraRange, TheFilesHoldEachKAsItsOwnRunDoes) {
    std::vector<double> weights;
    const std::string csv = generated_csv(6, weights);
    const clara_run plain = run_in_folder(csv, {"--matrix-out", "@/D.csv", "--full"});
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    const std::vector<std::vector<double>> d = full_matrix(plain.matrix);
    const std::vector<std::string> samples = {"--sample-size", "10", "--samples", "6", "--seed", "99"};
    std::vector<std::string> arguments = {"--clara", "2-4", "--clusters", "@/clusters.csv", "--quality", "@/quality.csv"};
    arguments.insert(arguments.end(), samples.begin(), samples.end());
    const clara_run range = run_in_folder(csv, arguments);
    ASSERT_EQ(range.result.status, 0) << range.result.out << range.result.err;
    const std::vector<std::string> cluster_lines = split(range.clusters, '\n'), quality_lines = split(range.quality, '\n');
    ASSERT_EQ(cluster_lines.size(), 41u);
    EXPECT_EQ(cluster_lines[0], "id,cluster2,cluster3,cluster4");
    ASSERT_EQ(quality_lines.size(), 4u);
    EXPECT_EQ(quality_lines[0], "k,avgdist,ams,pbm,db,xb,ari08,jc08,medoids");
    for (std::size_t k = 2; k <= 4; ++k) {
        SCOPED_TRACE("k = " + std::to_string(k));
        std::vector<std::string> one_k = {"--clara", std::to_string(k), "--clusters", "@/clusters.csv"};
        one_k.insert(one_k.end(), samples.begin(), samples.end());
        const clara_run one = run_in_folder(csv, one_k);
        ASSERT_EQ(one.result.status, 0) << one.result.err;
        const clusters_file read = read_clusters(one.clusters, "id");
        std::string medoids;
        std::vector<std::size_t> medoid_rows;
        for (std::size_t i = 0; i < read.medoid.size(); ++i) {
            EXPECT_EQ(split(cluster_lines[i + 1], ',').at(k - 1), std::to_string(read.clusters[i])) << "row " << i;
            if (read.medoid[i]) medoids += (medoids.empty() ? "" : " ") + read.identifiers[i], medoid_rows.push_back(i);
        }
        const std::vector<std::string> cells = split(quality_lines[k - 1], ',');
        ASSERT_EQ(cells.size(), 9u);
        EXPECT_EQ(cells[0], std::to_string(k));
        EXPECT_EQ(cells[8], medoids);
        double total = 0, own = 0, silhouette = 0;
        for (std::size_t i = 0; i < d.size(); ++i) {
            const double a = d[i][medoid_rows[static_cast<std::size_t>(read.clusters[i] - 1)]];
            double b = std::numeric_limits<double>::infinity();
            for (std::size_t c = 0; c < k; ++c)
                if (c + 1 != static_cast<std::size_t>(read.clusters[i])) b = std::min(b, d[i][medoid_rows[c]]);
            total += weights[i], own += weights[i] * a;
            silhouette += weights[i] * (a == 0 && b == 0 ? 0 : (b - a) / std::max(a, b));
        }
        EXPECT_NEAR(std::stod(cells[1]), own / total, 1e-5 * own / total);
        EXPECT_NEAR(std::stod(cells[2]), silhouette / total, 1e-6);
        for (std::size_t count : {6u, 7u}) {
            EXPECT_GE(std::stoi(cells[count]), 1); // the winner agrees with itself
            EXPECT_LE(std::stoi(cells[count]), 6);
        }
    }
}

TEST(ClaraRange, RefusalsOfTheToolAndOfThePlugin) {
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"--clara", "2-3", "--clusters", "@/clusters.csv"}, 2, "a range of k requires --quality"},
        {{"--clara", "2", "--clusters", "@/clusters.csv", "--quality", "@/quality.csv"}, 2,
         "--quality requires --groups or --clara A-B"},
        {{"--clara", "2-3", "--clusters", "@/clusters.csv", "--quality", "@/quality.csv", "--matrix-out", "@/D.csv"},
         2, "with --clara A-B the matrix is the quality table"},
        {{"--clara", "2-3", "--clusters", "@/clusters.csv", "--quality", "@/clusters.csv"}, 2,
         "is also the --clusters file"},
        {{"--clara", "3-2", "--clusters", "@/clusters.csv", "--quality", "@/quality.csv"}, 198, "clara=3-2:"},
        {{"--clara", "2-x", "--clusters", "@/clusters.csv", "--quality", "@/quality.csv"}, 198, "clara=2-x:"},
        {{"--clara", "2-8", "--clusters", "@/clusters.csv", "--quality", "@/quality.csv"}, 459 & 0xFF,
         "clara=2-8: more clusters than the 7 selected sequences"},
    };
    for (const auto &c : cases) {
        const clara_run run = run_in_folder(two_groups_csv, c.arguments);
        const std::string name = c.arguments[1] + " ... " + c.arguments.back();
        EXPECT_EQ(run.result.status, c.status) << name << run.result.out << run.result.err;
        EXPECT_NE((run.result.out + run.result.err).find(c.message), std::string::npos)
            << name << run.result.out << run.result.err;
        EXPECT_EQ(run.clusters, "(none)") << name;
        EXPECT_EQ(run.quality, "(none)") << name;
    }
}

} // namespace
} // namespace kelvane::test
