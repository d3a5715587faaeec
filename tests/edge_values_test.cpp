// Values at the edges of what a run holds: missing codes and -50 as states and
// identifiers, a mean over more pairs than single precision can count, and
// weights at the far ends of their range.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <map>

#include "fixture.h"
#include "host/missing_value.h"
#include "sequence/weight_scale.h"

namespace kelvane::test {
namespace {

constexpr double dot = missing_code(0);

// Missing codes and -50 are states like any other: the same data with them
// recoded to plain codes gives the same files and stores.
TEST(MissingCodes, AndMinusFiftyAreOrdinaryStates) {
    const double dot_a = missing_code(1);
    const std::vector<std::vector<double>> coded = {
        {1, dot, -50, 1, 1}, {dot, dot_a, 1, 2, 2}, {-50, 1, dot_a, 0.5, 3}, {1, 1, dot, 1, 4}};
    const std::vector<std::pair<double, double>> recoding = {{dot, 98}, {dot_a, 99}, {-50, 5}};
    auto recoded = coded;
    for (auto &row : recoded)
        for (std::size_t t = 0; t < 3; ++t)
            for (auto [from, to] : recoding)
                if (std::bit_cast<std::uint64_t>(row[t]) == std::bit_cast<std::uint64_t>(from)) row[t] = to;

    scratch_folder folder;
    substitute_host with_codes(sequences(coded)), plain(sequences(recoded));
    for (substitute_host *host : {&with_codes, &plain}) {
        host->define_matrix("D", 4, 4);
        host->record_stores(true);
    }
    ASSERT_EQ(with_codes.call(plugin(), {folder.prefix() + "coded_", "D"}), 0);
    ASSERT_EQ(plain.call(plugin(), {folder.prefix() + "plain_", "D"}), 0);

    ASSERT_EQ(with_codes.stores().size(), plain.stores().size());
    for (std::size_t k = 0; k < plain.stores().size(); ++k)
        EXPECT_EQ(with_codes.stores()[k].value, plain.stores()[k].value);
    EXPECT_EQ(read_file(folder.path() / "coded_distancelist.dat"), read_file(folder.path() / "plain_distancelist.dat"));

    const std::string report = with_codes.displayed_text();
    EXPECT_NE(report.find("Warning! Some sequences have missing values. Total number of missing values: 5\n"),
              std::string::npos);
    EXPECT_NE(report.find("Number of states: 4 (including missing states)\n"
                          "State No. 1: 1\nState No. 2: .\nState No. 3: -50\nState No. 4: .a\n"),
              std::string::npos)
        << report;
    const std::string states = "State No. 1: 1 \nState No. 2: . \nState No. 3: -50 \nState No. 4: .a \n";
    EXPECT_EQ(read_file(folder.path() / "coded_substitution.dat").substr(0, states.size()), states);
}

TEST(MissingCodes, IdentifierIsWrittenAsItsCode) {
    scratch_folder folder;
    substitute_host host(sequences({{1, 2, 1, dot}, {2, 2, 1, missing_code(26)}, {1, 1, 1, 7}}));
    ASSERT_EQ(host.call(plugin(), {folder.prefix(), "nodhamdist"}), 0);
    EXPECT_EQ(read_file(folder.path() / "idmapping.dat"),
              "1                    . \n2                   .z \n3                    7 \n");
}

// 72 million pairs of dissimilarity 0 or 8: a single-precision total would stop
// growing at 2^27 and print a mean near 1.9.
TEST(Summary, MeanOfManyPairsIsExact) {
    const int half = 6000;
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < 2 * half; ++k) rows.push_back(k % 2 == 0 ? std::vector<double>{1, 1, 1, 0} : std::vector<double>{2, 2, 1, 0});
    substitute_host host(sequences(rows));
    ASSERT_EQ(host.call(plugin(), {"no", "nodhamdist"}), 0);
    const double pairs = double(2 * half) * (2 * half - 1) / 2;
    const double mean = 8.0 * half * half / pairs;
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "Basic statistics: min = 0.00 max = 8.00 mean = %.2f mean per episode = %.2f", mean, mean / 2);
    EXPECT_EQ(piece_starting(host, "Basic statistics: "), expected);
}

// ---- weights at any scale

// Everything a run gives the caller, to compare two runs byte for byte.
struct run_outputs {
    int code;
    std::string shown;
    std::vector<std::uint64_t> stored;   // each store's bits, in order
    std::vector<std::uint64_t> trailing; // the variable after the identifier, afterwards
    std::map<std::string, std::uint64_t> scalars;
    std::map<std::string, std::string> files; // the page without its date
    bool operator==(const run_outputs &) const = default;
};

void PrintTo(const run_outputs &run, std::ostream *out) { *out << "r(" << run.code << ")\n" << run.shown; }

// The text with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

run_outputs outputs_of(const dataset &data, const std::vector<std::string> &words) {
    scratch_folder folder;
    substitute_host host(data);
    host.define_matrix("D", data.observations(), data.observations());
    host.record_stores(true);
    std::vector<std::string> arguments = {folder.prefix(), "D", "report=" + folder.prefix() + "page.html"};
    arguments.insert(arguments.end(), words.begin(), words.end());
    run_outputs run{host.call(plugin(), arguments), "", {}, {}, {}, {}};
    // the folder's name is in what the run shows, and the date on the page
    run.shown = replaced(host.displayed_text(), folder.prefix(), "@");
    for (const auto &store : host.stores()) run.stored.push_back(bits(store.value));
    for (double value : host.data().variables.back().values) run.trailing.push_back(bits(value));
    for (const auto &[name, value] : host.scalars()) run.scalars[name] = bits(value);
    for (const auto &entry : std::filesystem::directory_iterator(folder.path())) {
        run.files[entry.path().filename().string()] =
            without_date(replaced(read_bytes(entry.path()), folder.prefix(), "@"));
    }
    return run;
}

// Rates, the centre and the clusters' means are quotients of weighted sums:
// weights multiplied by a power of two give the same run, bit for bit, however
// far from 1 they lie. Beyond about 1e-45 the single-precision sums of weights
// as they are read flush to 0 (every cost 4), below about 1e-154 W² does in
// double (the centre not a number), and twice 2.5e38 overflows.
TEST(WeightScale, EveryPowerOfTwoGivesTheSameRun) {
    // T = 4, 3 states; a weight of 0, and for the modes that allow it one below 0
    const std::vector<std::vector<double>> rows = {
        {1, 1, 2, 3, 1, 101, 0},   {1, 2, 2, 3, 2.5, 102, 1}, {2, 2, 1, 1, 0.75, 103, 0}, {3, 3, 1, 2, 3, 104, 0},
        {1, 1, 1, 2, 1.5, 105, 0}, {2, 3, 3, 3, 0, 106, 1},   {3, 1, 2, 2, 2, 107, 0},    {1, 2, 3, 1, 1.25, 108, 0}};
    struct mode_case {
        const char *name;
        std::vector<std::string> words;
        double fifth_weight;
    };
    const std::vector<mode_case> modes = {
        {"pairs and the centre", {"centre", "scalars=s"}, -0.5},
        {"references on a scale", {"ref", "norm=yujianbo", "scalars=s"}, -0.5},
        {"clusters", {"clara=2", "samples=4", "samplesize=5", "scalars=s"}, 1.5},
    };
    for (const mode_case &mode : modes) {
        auto plain = rows;
        plain[4][4] = mode.fifth_weight;
        const run_outputs expected = outputs_of(sequences(plain, "x"), mode.words);
        ASSERT_EQ(expected.code, 0) << mode.name << expected.shown;
        for (int exponent : {-166, -560, -1000, 100, 126}) {
            SCOPED_TRACE(std::string(mode.name) + ", weights times 2^" + std::to_string(exponent));
            auto scaled = plain;
            for (auto &row : scaled) row[4] = std::ldexp(row[4], exponent);
            EXPECT_EQ(outputs_of(sequences(scaled, "x"), mode.words), expected);
        }
    }
}

// The power of two puts the largest magnitude in [1, 2); a weight that would
// then round to 0 in single precision (below 2^-150) is one no scale holds.
TEST(WeightScale, LargestMagnitudeNearOneUnlessTheSpreadIsTooWide) {
    struct scale_case {
        std::vector<double> weights;
        std::vector<double> scaled; // or, when one cannot count, the weights as they were
        std::optional<std::size_t> lost;
    };
    const double tiny = std::ldexp(1, -1074); // the smallest double
    const std::vector<scale_case> cases = {
        {{1, 0.5, 0}, {1, 0.5, 0}, {}},
        {{3, -2, 0}, {1.5, -1, 0}, {}},
        {{0, 0}, {0, 0}, {}},
        {{}, {}, {}},
        {{1e-50, 3e-50}, {std::ldexp(1e-50, 165), std::ldexp(3e-50, 165)}, {}},
        {{tiny, 3 * tiny}, {0.5, 1.5}, {}},
        {{-3e38, 1}, {std::ldexp(-3e38, -127), std::ldexp(1.0, -127)}, {}},
        {{-4, std::ldexp(1, -147)}, {-1, std::ldexp(1, -149)}, {}},
        {{-4, 1, std::ldexp(1, -148)}, {-4, 1, std::ldexp(1, -148)}, 2},
        {{1e-30, 1e30}, {1e-30, 1e30}, 0},
    };
    for (const scale_case &c : cases) {
        std::vector<double> weights = c.weights;
        EXPECT_EQ(scale_weights(weights), c.lost) << ::testing::PrintToString(c.weights);
        EXPECT_EQ(weights, c.scaled) << ::testing::PrintToString(c.weights);
    }
}

} // namespace
} // namespace kelvane::test
