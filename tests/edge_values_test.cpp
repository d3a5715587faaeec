// Values at the edges of what a run holds: missing codes and -50 as states and
// identifiers, and a mean over more pairs than single precision can count.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>

#include "fixture.h"
#include "host/missing_value.h"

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

} // namespace
} // namespace kelvane::test
