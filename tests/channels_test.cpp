// channels=C: C blocks of state variables, each a channel with its own alphabet
// and costs, combined at each time point by cweights= and link=. A hand-worked
// case, each channel's costs and files against a run on its block alone, and
// the dissimilarities against the weighted sum of those runs' dissimilarities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <random>
#include <tuple>

#include "fixture.h"
#include "host/missing_value.h"
#include "page_marks.h"
#include "reference_run.h"

namespace kelvane::test {
namespace {

// Channel 1 is the worked example (A = 1 1 2, B = 1 2 2, C = 2 2 1): costs 3, 2, 1 between its two
// states at times 1, 2, 3, so d1(B, A) = 2, d1(C, A) = 6, d1(C, B) = 4.
// Channel 2: A = 5 5 6, B = 5 6 6, C = 6 6 6. Step 1 -> 2: p(5 -> 6) = 1/2, p(6 -> 5) = 0;
// step 2 -> 3: p(5 -> 6) = 1, p(6 -> 5) = 0. Costs 4 - 2(1/2) = 3, 4 - (1/2 + 1) = 2.5, 4 - 2(1) = 2,
// so d2(B, A) = 2.5 (time 2), d2(C, A) = 3 + 2.5 = 5.5, d2(C, B) = 3.
std::vector<std::vector<double>> two_channel_rows() {
    return {{1, 1, 2, 5, 5, 6, 1, 11}, {1, 2, 2, 5, 6, 6, 1, 12}, {2, 2, 1, 6, 6, 6, 1, 13}};
}

struct pair_values {
    double ba, ca, cb; // d(B, A), d(C, A), d(C, B)
};

substitute_host run_channels(const std::vector<std::vector<double>> &rows, const std::string &prefix,
                             const std::vector<std::string> &words, int length, int cost_columns) {
    substitute_host host(sequences(rows));
    const int n = static_cast<int>(rows.size());
    host.define_matrix("D", n, n);
    host.define_matrix("C", length, cost_columns);
    std::vector<std::string> arguments = {prefix, "D", "costs=C", "scalars=q"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    EXPECT_EQ(host.call(plugin(), arguments), 0) << error_text(host);
    return host;
}

TEST(Channels, TwoChannelsByHand) {
    struct combination_case {
        std::vector<std::string> words;
        pair_values d;
    };
    // sum: d1 + d2; cweights=2,1: 2 d1 + d2; mean: (w1 d1 + w2 d2) / (w1 + w2), every cost a multiple of 1/4
    // or of 1/3 that single precision rounds once; norm=maxdist: the combined states that occur are
    // (1,5), (2,6) and (1,6) (never (2,5)); at each time the largest is (1,5) against (2,6): 3 + 3, 2 + 2.5,
    // 1 + 2, so M = 13.5.
    const std::vector<combination_case> cases = {
        {{"channels=2"}, {4.5, 11.5, 7}},
        {{"channels=2", "link=sum", "cweights=1,1"}, {4.5, 11.5, 7}},
        {{"channels=2", "cweights=2,1"}, {6.5, 17.5, 11}},
        {{"channels=2", "link=mean"}, {2.25, 5.75, 3.5}},
        {{"channels=2", "cweights=2,1", "link=mean"}, {6.5 / 3, 17.5 / 3, 11.0 / 3}},
        {{"channels=2", "cweights=0.5,1.5", "link=mean"}, {(1 + 3.75) / 2, (3 + 8.25) / 2, (2 + 4.5) / 2}},
        {{"channels=2", "norm=maxdist"}, {4.5 / 13.5, 11.5 / 13.5, 7 / 13.5}},
        {{"channels=2", "norm=yujianbo"}, {9 / 18.0, 23 / 25.0, 14 / 20.5}},
        {{"channels=2", "norm=length"}, {1.5, 11.5 / 3, 7.0 / 3}},
    };
    for (const combination_case &c : cases) {
        SCOPED_TRACE(c.words.back());
        const substitute_host host = run_channels(two_channel_rows(), "no", c.words, 3, 8);
        const auto &d = *host.find_matrix("D");
        EXPECT_FLOAT_EQ(d.at(2, 1), c.d.ba);
        EXPECT_FLOAT_EQ(d.at(3, 1), c.d.ca);
        EXPECT_FLOAT_EQ(d.at(3, 2), c.d.cb);
    }
}

TEST(Channels, TwoChannelsShowFileStoreAndSaveEachChannel) {
    scratch_folder folder;
    const substitute_host host = run_channels(two_channel_rows(), folder.prefix(), {"channels=2", "cweights=2,1"}, 3, 8);
    const std::string shown = host.displayed_text();
    EXPECT_NE(shown.find("Number of sequences: 3\nLength of sequences: 3\nChannels: 2, link = sum, weights = 2 1\n"
                         "Channel 1 of 2: variables 1 to 3\nNumber of states: 2 \nState No. 1: 1\nState No. 2: 2\n"
                         "Channel 2 of 2: variables 4 to 6\nNumber of states: 2 \nState No. 1: 5\nState No. 2: 6\n"),
              std::string::npos)
        << shown;
    // mean per time point: over T = 3, not over the 6 variables
    EXPECT_NE(shown.find("Basic statistics: min = 6.50 max = 17.50 mean = 11.67 mean per episode = 3.89"),
              std::string::npos)
        << shown;

    const std::string channel_1 = "Channel 1 of 2: variables 1 to 3 \nState No. 1: 1 \nState No. 2: 2 \n"
                                  "Substitution costs for 1 \n0.000000 3.000000 \n3.000000 0.000000 \n"
                                  "Transition matrix for 1 -> 2  \n0.500000 0.500000 \n0.000000 1.000000 \n"
                                  "Substitution costs for 2 \n0.000000 2.000000 \n2.000000 0.000000 \n"
                                  "Substitution costs for 3 \n0.000000 1.000000 \n1.000000 0.000000 \n"
                                  "Transition matrix for 2 -> 3  \n0.000000 1.000000 \n0.500000 0.500000 \n";
    const std::string channel_2 = "Channel 2 of 2: variables 4 to 6 \nState No. 1: 5 \nState No. 2: 6 \n"
                                  "Substitution costs for 1 \n0.000000 3.000000 \n3.000000 0.000000 \n"
                                  "Transition matrix for 1 -> 2  \n0.500000 0.500000 \n0.000000 1.000000 \n"
                                  "Substitution costs for 2 \n0.000000 2.500000 \n2.500000 0.000000 \n"
                                  "Substitution costs for 3 \n0.000000 2.000000 \n2.000000 0.000000 \n"
                                  "Transition matrix for 2 -> 3  \n0.000000 1.000000 \n0.000000 1.000000 \n";
    EXPECT_EQ(read_file(folder.path() / "substitution.dat"), channel_1 + channel_2);

    // each channel's own costs, not weighted: T rows, 4 columns of channel 1, then 4 of channel 2
    const double costs[3][8] = {{0, 3, 3, 0, 0, 3, 3, 0}, {0, 2, 2, 0, 0, 2.5, 2.5, 0}, {0, 1, 1, 0, 0, 2, 2, 0}};
    for (int t = 1; t <= 3; ++t)
        for (int column = 1; column <= 8; ++column)
            EXPECT_EQ(host.find_matrix("C")->at(t, column), costs[t - 1][column - 1]) << t << " " << column;

    const std::map<std::string, double> expected = {
        {"q_min", 6.5},       {"q_max", 17.5},     {"q_mean", 35.0 / 3}, {"q_count", 3},
        {"q_channels", 2},    {"q_c1_states", 2},  {"q_c1_state1", 1},   {"q_c1_state2", 2},
        {"q_c2_states", 2},   {"q_c2_state1", 5},  {"q_c2_state2", 6},
    };
    ASSERT_EQ(host.scalars().size(), expected.size());
    for (const auto &[name, value] : expected) EXPECT_DOUBLE_EQ(host.scalars().at(name), value) << name;
}

// Three channels of `length` time points with alphabets of their own (one with a missing code,
// one of a single state at some time points), weights of one sign but varied.
std::vector<std::vector<double>> generated_channel_rows(int n, int length, unsigned seed) {
    std::mt19937_64 random(seed);
    const std::vector<std::vector<double>> codes = {{1, 2, 3, 4, 5}, {10, 20, missing_code(1)}, {7, 8}};
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < n; ++k) {
        std::vector<double> row;
        for (const std::vector<double> &alphabet : codes) {
            std::size_t state = random() % alphabet.size();
            for (int t = 0; t < length; ++t) {
                if (random() % 4 == 0) state = random() % alphabet.size(); // they stay a while
                row.push_back(alphabet[state]);
            }
        }
        row.push_back(0.25 + static_cast<double>(random() % 1000) / 250);
        row.push_back(100.0 + k);
        rows.push_back(row);
    }
    return rows;
}

// Channel c's block of the rows: its states, the weight and the identifier.
std::vector<std::vector<double>> block_of(const std::vector<std::vector<double>> &rows, int c, int channels) {
    const int length = static_cast<int>(rows.front().size() - 2) / channels;
    std::vector<std::vector<double>> block;
    for (const auto &row : rows) {
        std::vector<double> part(row.begin() + c * length, row.begin() + (c + 1) * length);
        part.insert(part.end(), row.end() - 2, row.end());
        block.push_back(part);
    }
    return block;
}

// What a run on a channel's block alone gives.
struct one_channel_run {
    std::string file;
    std::vector<std::vector<double>> costs; // [t][column]
    std::vector<std::vector<double>> d;     // lower triangle
    int states;
};

one_channel_run alone(const std::vector<std::vector<double>> &block, const std::vector<std::string> &words) {
    scratch_folder folder;
    const int length = static_cast<int>(block.front().size()) - 2, n = static_cast<int>(block.size());
    substitute_host host(sequences(block));
    host.define_matrix("D", n, n);
    host.define_matrix("C", length, 2500);
    std::vector<std::string> arguments = {folder.prefix(), "D", "costs=C", "scalars=q"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    EXPECT_EQ(host.call(plugin(), arguments), 0) << error_text(host);
    one_channel_run run{read_file(folder.path() / "substitution.dat"), {}, {}, static_cast<int>(host.scalars().at("q_states"))};
    for (int t = 1; t <= length; ++t) {
        run.costs.emplace_back();
        for (int column = 1; column <= run.states * run.states; ++column)
            run.costs.back().push_back(host.find_matrix("C")->at(t, column));
    }
    for (int i = 1; i <= n; ++i) {
        run.d.emplace_back();
        for (int j = 1; j < i; ++j) run.d.back().push_back(host.find_matrix("D")->at(i, j));
    }
    return run;
}

TEST(Channels, EachChannelIsItsBlockAloneAndTheDissimilaritiesTheirWeightedSum) {
    struct identity_case {
        const char *name;
        std::vector<double> weights;
        bool mean;
        std::vector<std::string> per_channel; // words for the channels and for each block alone
    };
    const std::vector<identity_case> cases = {
        {"sum, weights 1", {1, 1, 1}, false, {}},
        {"sum, weighted", {0.5, 2, 1.25}, false, {}},
        {"mean, weighted", {0.3, 1, 2.7}, true, {}},
        {"mean, weighted, rates smoothed", {3, 1, 1}, true, {"window=2"}},
    };
    const int n = 40, length = 9, channels = 3;
    const std::vector<std::vector<double>> rows = generated_channel_rows(n, length, 2026);
    for (const identity_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<one_channel_run> blocks;
        for (int k = 0; k < channels; ++k) blocks.push_back(alone(block_of(rows, k, channels), c.per_channel));

        scratch_folder folder;
        std::string weights;
        for (double w : c.weights) {
            if (!weights.empty()) weights += ',';
            weights += printed("%.17g", w);
        }
        std::vector<std::string> words = {"channels=3", "cweights=" + weights, c.mean ? "link=mean" : "link=sum"};
        words.insert(words.end(), c.per_channel.begin(), c.per_channel.end());
        int columns = 0;
        for (const one_channel_run &block : blocks) columns += block.states * block.states;
        const substitute_host host = run_channels(rows, folder.prefix(), words, length, columns);

        // the file: each block's own file under its heading line
        std::string file;
        for (int k = 0; k < channels; ++k)
            file += "Channel " + std::to_string(k + 1) + " of 3: variables " + std::to_string(k * length + 1) + " to " +
                    std::to_string((k + 1) * length) + " \n" + blocks[static_cast<std::size_t>(k)].file;
        EXPECT_EQ(read_file(folder.path() / "substitution.dat"), file);
        // the costs: each block's own, bit for bit, in channel order
        int first = 1;
        for (const one_channel_run &block : blocks) {
            for (int t = 1; t <= length; ++t)
                for (std::size_t k = 0; k < block.costs[0].size(); ++k)
                    EXPECT_EQ(bits(host.find_matrix("C")->at(t, first + static_cast<int>(k))),
                              bits(block.costs[static_cast<std::size_t>(t - 1)][k]));
            first += block.states * block.states;
        }
        // the dissimilarities: the weighted sum (or mean) of the blocks', to the rounding of C x T
        // single-precision additions
        double weight_sum = 0;
        for (double w : c.weights) weight_sum += w;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j < i; ++j) {
                double expected = 0;
                for (int k = 0; k < channels; ++k)
                    expected += c.weights[static_cast<std::size_t>(k)] *
                                blocks[static_cast<std::size_t>(k)].d[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)];
                if (c.mean) expected /= weight_sum;
                EXPECT_NEAR(host.find_matrix("D")->at(i, j), expected, channels * length * FLT_EPSILON * expected)
                    << i << " " << j;
            }
    }
}

// With double, the joined costs are doubles too: each dissimilarity is the weighted sum (or mean)
// of the blocks' exact ones to rounding, where single precision's C x T additions drift by ~1e-7.
TEST(Channels, InDoubleTheDissimilaritiesAreTheWeightedSumOfEachBlocksExactRun) {
    struct double_case {
        const char *name;
        std::vector<double> weights;
        bool mean;
        std::uint64_t window;
    };
    const std::vector<double_case> cases = {
        {"sum, weighted", {0.5, 2, 1.25}, false, 0},
        {"mean, weighted, rates smoothed", {0.3, 1, 2.7}, true, 2},
    };
    const int n = 40, length = 9, channels = 3;
    const std::vector<std::vector<double>> rows = generated_channel_rows(n, length, 2027);
    for (const double_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double_reference_run> blocks;
        for (int k = 0; k < channels; ++k) blocks.emplace_back(block_of(rows, k, channels), c.window);
        std::string weights;
        for (double w : c.weights) {
            if (!weights.empty()) weights += ',';
            weights += printed("%.17g", w);
        }
        substitute_host host(sequences(rows));
        host.define_matrix("D", n, n);
        std::vector<std::string> arguments = {"no", "D", "double", "channels=3", "cweights=" + weights,
                                              c.mean ? "link=mean" : "link=sum"};
        if (c.window > 0) arguments.push_back("window=" + std::to_string(c.window));
        ASSERT_EQ(host.call(plugin(), arguments), 0) << error_text(host);
        double weight_sum = 0;
        for (double w : c.weights) weight_sum += w;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j < i; ++j) {
                double expected = 0;
                for (std::size_t k = 0; k < blocks.size(); ++k)
                    expected += c.weights[k] * blocks[k].dissimilarity(static_cast<std::size_t>(i - 1),
                                                                       static_cast<std::size_t>(j - 1));
                if (c.mean) expected /= weight_sum;
                EXPECT_NEAR(host.find_matrix("D")->at(i, j), expected, 1e-12 * expected) << i << " " << j;
            }
    }
}

// channels=1 is the run of one channel: the same dissimilarities and costs bit for bit, on every scale.
TEST(Channels, OneChannelGivesThePlainRunsValues) {
    const std::vector<std::vector<double>> block = block_of(generated_channel_rows(30, 8, 7), 1, 3);
    auto run = [&](std::vector<std::string> words) {
        substitute_host host(sequences(block));
        host.define_matrix("D", 30, 30);
        host.define_matrix("C", 8, 9);
        host.record_stores(true);
        words.insert(words.begin(), {"no", "D", "costs=C"});
        EXPECT_EQ(host.call(plugin(), words), 0) << error_text(host);
        std::vector<std::tuple<std::string, int, int, std::uint64_t>> stores;
        for (const auto &store : host.stores()) stores.emplace_back(store.matrix, store.row, store.column, bits(store.value));
        return stores;
    };
    for (const std::string norm : {"", "norm=maxdist", "norm=yujianbo", "norm=length"}) {
        SCOPED_TRACE(norm);
        std::vector<std::string> words;
        if (!norm.empty()) words.push_back(norm);
        const auto plain = run(words);
        words.push_back("channels=1");
        EXPECT_EQ(run(words), plain);
        words.push_back("cweights=1");
        EXPECT_EQ(run(words), plain);
    }
}

// The page draws each channel's chronogram and cost panels in a section of its own, marked with the
// channel's states; counts by hand from two_channel_rows(): channel 1 has state 1 at times 1-3 in
// 2, 1, 1 sequences, channel 2 state 5 in 2, 1, 0.
TEST(Channels, ThePageDrawsEachChannel) {
    scratch_folder folder;
    substitute_host host(sequences(two_channel_rows()));
    const std::string page_path = (folder.path() / "run.html").string();
    ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist", "channels=2", "report=" + page_path}), 0) << error_text(host);
    const std::string page = read_bytes(page_path); // LF on every platform

    EXPECT_EQ(values_of(page_marks(page, "channel-chronogram"), "data-states"), (std::vector<std::string>{"2", "2"}));
    EXPECT_EQ(values_of(page_marks(page, "channel-costs"), "data-states"), (std::vector<std::string>{"2", "2"}));
    EXPECT_EQ(values_of(page_marks(page, "chrono-layer"), "data-counts"),
              (std::vector<std::string>{"2 1 1", "1 2 2", "2 1 0", "1 2 3"}));
    EXPECT_EQ(values_of(page_marks(page, "chrono-layer"), "data-code"), (std::vector<std::string>{"1", "2", "5", "6"}));
    EXPECT_EQ(values_of(page_marks(page, "cost-series"), "data-costs"),
              (std::vector<std::string>{"3.000000 2.000000 1.000000", "3.000000 2.500000 2.000000"}));
    EXPECT_EQ(sum_of(page_marks(page, "hist-bar"), "data-count"), 3u);
    EXPECT_NE(page.find("<h2>Chronogram: Channel 2 of 2: variables 4 to 6</h2>"), std::string::npos);
    EXPECT_NE(page.find("<tr><th>Channels</th><td>2 channels, the costs at each time point combined by their "
                        "weighted sum, weights 1, 1</td></tr>"),
              std::string::npos);
    EXPECT_NE(page.find("3 sequences, 3 time points, 2 + 2 states."), std::string::npos);
}

// The modes take the joined run as they take any: each reference's distances are the pairs' own,
// and CLARA's page has a chart per cluster and channel, marked with that channel's states.
TEST(Channels, ModesRunOnTheJoinedChannels) {
    const int n = 24, length = 6;
    std::vector<std::vector<double>> rows = generated_channel_rows(n, length, 99);
    const std::vector<std::string> words = {"channels=3", "cweights=1,2,0.5", "link=mean", "norm=maxdist"};
    substitute_host pairs(sequences(rows));
    pairs.define_matrix("D", n, n);
    std::vector<std::string> arguments = {"no", "D"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    ASSERT_EQ(pairs.call(plugin(), arguments), 0) << error_text(pairs);

    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].push_back(k == 3 || k == 10 ? 1 : 0);
    substitute_host references(sequences(rows, "r"));
    references.define_matrix("R", n, 2);
    arguments = {"no", "R", "ref"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    ASSERT_EQ(references.call(plugin(), arguments), 0) << error_text(references);
    for (int i = 1; i <= n; ++i)
        for (const auto &[column, reference] : {std::pair{1, 4}, std::pair{2, 11}}) {
            const double expected = i == reference ? 0
                                    : i > reference ? pairs.find_matrix("D")->at(i, reference)
                                                    : pairs.find_matrix("D")->at(reference, i);
            EXPECT_EQ(bits(references.find_matrix("R")->at(i, column)), bits(expected)) << i << " " << reference;
        }

    scratch_folder folder;
    substitute_host clusters(sequences(rows, "k"));
    const std::string page_path = (folder.path() / "run.html").string();
    arguments = {"no", "nodhamdist", "clara=2", "seed=5", "report=" + page_path};
    arguments.insert(arguments.end(), words.begin(), words.end());
    ASSERT_EQ(clusters.call(plugin(), arguments), 0) << error_text(clusters);
    const std::string page = read_bytes(page_path); // LF on every platform
    std::vector<std::string> chart_states;
    for (const auto &chart : page_marks(page, "chart"))
        if (chart.at("id").starts_with("cluster-")) chart_states.push_back(chart.at("data-states"));
    EXPECT_EQ(chart_states, (std::vector<std::string>{"5", "3", "2", "5", "3", "2"}));
    EXPECT_EQ(page_marks(page, "cluster-layer").size(), 20u);
    EXPECT_EQ(page_marks(page, "sequence").size(), 6u); // each medoid's three channels

    // the centre and the grouping over the same pairs: the same largest dissimilarity
    double largest = 0;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j < i; ++j) largest = std::max(largest, pairs.find_matrix("D")->at(i, j));
    for (const char *mode : {"centre", "groups"}) {
        SCOPED_TRACE(mode);
        substitute_host host(sequences(rows, "x"));
        arguments = {"no", "nodhamdist", mode, "scalars=q"};
        arguments.insert(arguments.end(), words.begin(), words.end());
        ASSERT_EQ(host.call(plugin(), arguments), 0) << error_text(host);
        EXPECT_EQ(host.scalars().at("q_max"), largest);
    }
}

} // namespace
} // namespace kelvane::test
