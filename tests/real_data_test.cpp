// Real careers (mvad: 712 sequences of 72 months, 6 states, sample weights)
// against a direct computation of the dynamic Hamming formula in double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "fixture.h"

namespace kelvane::test {
namespace {

// cost[t][a][b] straight from the definition: probabilities of the transitions
// out of t and into t, the single one doubled at both ends.
std::vector<std::map<std::pair<int, int>, double>> direct_costs(const std::vector<std::vector<double>> &rows, int T,
                                                                const std::vector<int> &codes) {
    std::vector<std::map<std::pair<int, int>, double>> probability(static_cast<std::size_t>(T - 1));
    for (int s = 0; s + 1 < T; ++s) {
        std::map<int, double> total;
        std::map<std::pair<int, int>, double> count;
        for (const auto &row : rows) {
            const double w = row[static_cast<std::size_t>(T)];
            count[{int(row[s]), int(row[s + 1])}] += w;
            total[int(row[s])] += w;
        }
        for (int a : codes)
            for (int b : codes) probability[s][{a, b}] = total[a] > 0 ? count[{a, b}] / total[a] : 0;
    }
    auto both_ways = [&](int s, int a, int b) { return probability[s][{a, b}] + probability[s][{b, a}]; };
    std::vector<std::map<std::pair<int, int>, double>> cost(static_cast<std::size_t>(T));
    for (int t = 0; t < T; ++t)
        for (int a : codes)
            for (int b : codes) {
                if (a == b) continue;
                const double around = t == 0       ? 2 * both_ways(0, a, b)
                                      : t == T - 1 ? 2 * both_ways(T - 2, a, b)
                                                   : both_ways(t - 1, a, b) + both_ways(t, a, b);
                cost[t][{a, b}] = 4 - around;
            }
    return cost;
}

TEST(RealData, MvadMatchesTheFormula) {
    const auto rows = read_csv_rows(std::filesystem::path(KELVANE_TEST_DATA) / "mvad" / "mvad.csv");
    ASSERT_EQ(rows.size(), 712u);
    const int T = static_cast<int>(rows.front().size()) - 2;
    ASSERT_EQ(T, 72);
    const std::vector<int> codes = {1, 2, 3, 4, 5, 6};
    const auto cost = direct_costs(rows, T, codes);

    substitute_host host(sequences(rows));
    const int n = static_cast<int>(rows.size());
    host.define_matrix("D", n, n);
    ASSERT_EQ(host.call(plugin(), {"no", "D"}), 0);
    EXPECT_NE(host.displayed_text().find("Number of states: 6 \n"), std::string::npos);

    const substitute::host_matrix &matrix = *host.find_matrix("D");
    EXPECT_EQ(matrix.store_count(), std::uint64_t(n) * (n - 1) / 2);
    double worst = 0;
    for (int m = 1; m < n; ++m)
        for (int k = 0; k < m; ++k) {
            double d = 0;
            for (int t = 0; t < T; ++t) {
                const int a = int(rows[m][t]), b = int(rows[k][t]);
                if (a != b) d += cost[t].at({a, b});
            }
            const double stored = matrix.at(m + 1, k + 1);
            worst = std::max(worst, std::abs(stored - d) / std::max(1.0, d));
            ASSERT_NEAR(stored, d, 2e-5 * std::max(1.0, d)) << "pair " << m + 1 << ", " << k + 1;
        }
    EXPECT_GT(worst, 0); // the plugin works in single precision: some rounding must show
}

} // namespace
} // namespace kelvane::test
