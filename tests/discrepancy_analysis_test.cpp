// The discrepancy test against a hand-worked case, the definitions over a
// full matrix, the grouping's own indices and every permutation enumerated.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "quality_reference.h"
#include "sequence/discrepancy_analysis.h"
#include "sequence/grouping_quality.h"

namespace kelvane::test {
namespace {

std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

pair_triangle triangle_of(const grouped_matrix &g) {
    pair_triangle pairs(g.n);
    for (std::size_t i = 1; i < g.n; ++i) pairs.add_row(i, g.row(i).data());
    return pairs;
}

// Half the weighted sum over the ordered pairs, as the run's one pass gives it.
double streamed_half_total(const grouped_matrix &g) {
    grouping_quality_sums sums(g.groups, g.group_count, g.weights, 0);
    for (std::size_t i = 1; i < g.n; ++i) sums.add_row(i, g.row(i).data());
    return sums.half_total();
}

discrepancy_result tested(const grouped_matrix &g, std::size_t permutations = 0, std::uint64_t seed = 1,
                          std::size_t threads = 1) {
    unmetered_work meter;
    worker_team team(threads);
    return test_discrepancy(triangle_of(g), g.groups, g.group_count, g.weights, streamed_half_total(g),
                            {permutations, seed}, meter, team);
}

grouped_matrix five_in_two_groups() {
    // A, B, C in group 0, D, E in group 1, weights 1.
    grouped_matrix g;
    g.n = 5;
    g.group_count = 2;
    g.groups = {0, 0, 0, 1, 1};
    g.weights = {1, 1, 1, 1, 1};
    const float lower[5][5] = {{}, {1}, {2, 3}, {4, 5, 6}, {5, 4, 6, 2}};
    g.d.assign(25, 0.0f);
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < i; ++j) g.d[i * 5 + j] = g.d[j * 5 + i] = lower[i][j];
    return g;
}

TEST(DiscrepancyTest, HandWorkedCase) {
    // d: AB 1, AC 2, BC 3, DE 2 within; AD 4, AE 5, BD 5, BE 4, CD 6, CE 6 between. W = 5, W_0 = 3, W_1 = 2.
    // Ordered within sums 12 and 4: SS_0 = 12/6 = 2, s²_0 = 2/3; SS_1 = 4/4 = 1, s²_1 = 1/2.
    // Ordered total 76: SS_T = 7.6, SS_W = 3, SS_B = 4.6: pseudo-F = 4.6 / (3/3) = 4.6, pseudo-R² = 23/38.
    // Fbf = 4.6 / ((1 - 3/5) 2/3 + (1 - 2/5) 1/2) = 4.6 / (17/30) = 138/17.
    // Bartlett: W - G = 3, L = (2 * 2/3 + 1 * 1/2) / 3 = 11/18, T = 3 ln(11/18) - (2 ln(2/3) + ln(1/2))
    //   = 3 ln(11/18) - ln(2/9); C = 1 + (1/2 + 1 - 1/3) / 3 = 25/18.
    // Levene: z = own / W_g - s²_g: A 3/3 - 2/3 = 1/3, B 4/3 - 2/3 = 2/3, C 5/3 - 2/3 = 1, D = E = 2/2 - 1/2.
    //   Mean 3/5, group means 2/3 and 1/2: Z_T = (16 + 1 + 36 + 2 * 2.25) / 225 = 57.5/225, Z_W = 2/9:
    //   ((57.5/225 - 50/225) / 1) / ((2/9) / 3) = 0.45.
    const discrepancy_result r = tested(five_in_two_groups());
    EXPECT_PRED3(close, r.pseudo_f.value, 4.6, 1e-12);
    EXPECT_PRED3(close, r.pseudo_r2.value, 23.0 / 38, 1e-12);
    EXPECT_PRED3(close, r.pseudo_fbf.value, 138.0 / 17, 1e-12);
    EXPECT_PRED3(close, r.bartlett.value, (3 * std::log(11.0 / 18) - std::log(2.0 / 9)) * 18 / 25, 1e-12);
    EXPECT_PRED3(close, r.levene.value, 0.45, 1e-12);
    ASSERT_EQ(r.groups.size(), 2u);
    EXPECT_EQ(r.groups[0].observations, 3u);
    EXPECT_EQ(r.groups[1].observations, 2u);
    EXPECT_EQ(r.groups[0].weight, 3);
    EXPECT_EQ(r.groups[1].weight, 2);
    EXPECT_PRED3(close, r.groups[0].discrepancy, 2.0 / 3, 1e-12);
    EXPECT_PRED3(close, r.groups[1].discrepancy, 0.5, 1e-12);
    EXPECT_FALSE(r.pseudo_f.p_value || r.pseudo_fbf.p_value || r.pseudo_r2.p_value || r.bartlett.p_value ||
                 r.levene.p_value); // no permutations asked
}

void expect_statistics(const discrepancy_result &r, const reference_discrepancy &e) {
    EXPECT_PRED3(close, r.pseudo_f.value, e.pseudo_f, 1e-12);
    EXPECT_PRED3(close, r.pseudo_fbf.value, e.pseudo_fbf, 1e-12);
    EXPECT_PRED3(close, r.pseudo_r2.value, e.pseudo_r2, 1e-12);
    EXPECT_PRED3(close, r.bartlett.value, e.bartlett, 1e-12);
    EXPECT_PRED3(close, r.levene.value, e.levene, 1e-12);
    ASSERT_EQ(r.groups.size(), e.group_weights.size());
    for (std::size_t g = 0; g < r.groups.size(); ++g) {
        EXPECT_PRED3(close, r.groups[g].weight, e.group_weights[g], 1e-12);
        EXPECT_PRED3(close, r.groups[g].discrepancy, e.discrepancies[g], 1e-12);
    }
}

// The statistics and the groups' table of two results, to the bit; their p-values aside.
void expect_same_bits(const discrepancy_result &a, const discrepancy_result &b) {
    EXPECT_EQ(bits(a.pseudo_f.value), bits(b.pseudo_f.value));
    EXPECT_EQ(bits(a.pseudo_fbf.value), bits(b.pseudo_fbf.value));
    EXPECT_EQ(bits(a.pseudo_r2.value), bits(b.pseudo_r2.value));
    EXPECT_EQ(bits(a.bartlett.value), bits(b.bartlett.value));
    EXPECT_EQ(bits(a.levene.value), bits(b.levene.value));
    ASSERT_EQ(a.groups.size(), b.groups.size());
    for (std::size_t g = 0; g < a.groups.size(); ++g) {
        EXPECT_EQ(a.groups[g].observations, b.groups[g].observations);
        EXPECT_EQ(bits(a.groups[g].weight), bits(b.groups[g].weight));
        EXPECT_EQ(bits(a.groups[g].discrepancy), bits(b.groups[g].discrepancy));
    }
}

TEST(DiscrepancyTest, StatisticsAsTheDefinitionsAndTheGroupingsIndices) {
    struct random_case {
        std::size_t n, groups;
    };
    for (std::uint64_t seed = 1; seed <= 5; ++seed)
        for (const random_case c : {random_case{6, 2}, {9, 3}, {17, 4}, {30, 5}}) {
            SCOPED_TRACE("n " + std::to_string(c.n) + " groups " + std::to_string(c.groups) + " seed " +
                         std::to_string(seed));
            const grouped_matrix g = random_grouping(seed * 31 + c.n, c.n, c.groups);
            // with permutations too: the observed labelling is then one lane of several
            for (std::size_t permutations : {0, 20}) {
                const discrepancy_result r = tested(g, permutations, seed);
                expect_statistics(r, reference_discrepancy_test(g));

                // pseudo-F is ch and pseudo-R² is r2, to the bit: the same sums in the same order
                grouping_quality_sums sums(g.groups, g.group_count, g.weights, 0);
                for (std::size_t i = 1; i < g.n; ++i) sums.add_row(i, g.row(i).data());
                unmetered_work meter;
                const grouping_quality q = sums.result(meter);
                EXPECT_EQ(r.pseudo_f.value, q.ch);
                EXPECT_EQ(r.pseudo_r2.value, q.r2);
                // and the statistics from the streamed sums, with no pairs kept, are the triangle's to the bit
                expect_same_bits(observed_discrepancy(sums.own_group_sums(), g.groups, g.group_count, g.weights,
                                                      sums.half_total()),
                                 r);
            }
        }
}

TEST(DiscrepancyTest, ARepeatedObservationIsOneOfTwiceTheWeight) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        const grouped_matrix g = random_grouping(seed + 50, 11, 3);
        const std::size_t m = (3 * seed) % g.n;
        grouped_matrix heavier = g;
        heavier.weights[m] *= 2;
        const discrepancy_result repeated = tested(with_repeat(g, m)), heavy = tested(heavier);
        reference_discrepancy expected{repeated.pseudo_f.value, repeated.pseudo_fbf.value, repeated.pseudo_r2.value,
                                       repeated.bartlett.value, repeated.levene.value, {}, {}};
        for (const group_discrepancy &group : repeated.groups) {
            expected.group_weights.push_back(group.weight);
            expected.discrepancies.push_back(group.discrepancy);
        }
        expect_statistics(heavy, expected);
        EXPECT_EQ(repeated.groups[g.groups[m]].observations, heavy.groups[g.groups[m]].observations + 1);
    }
}

std::vector<std::optional<double>> p_values(const discrepancy_result &r) {
    return {r.pseudo_f.p_value, r.pseudo_fbf.p_value, r.pseudo_r2.p_value, r.bartlett.p_value, r.levene.p_value};
}

TEST(DiscrepancyTest, PermutationCounts) {
    const grouped_matrix g = random_grouping(3, 25, 3);
    // One labelling, the observed one: every statistic is at least itself.
    for (const std::optional<double> &p : p_values(tested(g, 1))) EXPECT_EQ(p, 1.0);
    // The same seed gives the same permutations, whatever else ran before.
    const discrepancy_result first = tested(g, 99, 12345);
    tested(g, 99, 1);
    EXPECT_EQ(p_values(tested(g, 99, 12345)), p_values(first));
    // and the same on a team, its passes side by side: 99 labellings in 13 passes of 8, 3 and 5 at a time
    for (const std::size_t threads : {3u, 5u}) EXPECT_EQ(p_values(tested(g, 99, 12345, threads)), p_values(first));
    for (const std::optional<double> &p : p_values(first)) {
        ASSERT_TRUE(p);
        EXPECT_GE(*p, 1.0 / 99);
        EXPECT_LE(*p, 1.0);
        EXPECT_NEAR(*p * 99, std::round(*p * 99), 1e-9); // a count of labellings over R
    }

    // Two tight groups far apart: no permutation comes near the observed separation.
    grouped_matrix separated = random_grouping(4, 40, 2);
    for (std::size_t i = 0; i < separated.n; ++i)
        for (std::size_t j = 0; j < separated.n; ++j)
            if (i != j)
                separated.d[i * separated.n + j] += separated.groups[i] == separated.groups[j] ? 0.0f : 100.0f;
    const discrepancy_result apart = tested(separated, 200, 8);
    EXPECT_EQ(apart.pseudo_f.p_value, 1.0 / 200);
    EXPECT_EQ(apart.pseudo_r2.p_value, 1.0 / 200);
    EXPECT_EQ(apart.pseudo_fbf.p_value, 1.0 / 200);
}

// On 6 observations in groups of 3, 2 and 1 (no two groups can trade places),
// every order of the labels among the observations, the weights staying: the
// p-value of many random permutations is the share of those at least as large.
TEST(DiscrepancyTest, PermutationsDrawEveryOrderOfTheLabelsAlike) {
    grouped_matrix g = random_grouping(21, 6, 3);
    g.groups = {0, 1, 0, 2, 1, 0};
    const std::vector<std::uint32_t> observed = g.groups;
    const reference_discrepancy e = reference_discrepancy_test(g);
    const double observed_values[] = {e.pseudo_f, e.pseudo_fbf, e.pseudo_r2, e.levene};
    std::vector<std::size_t> order(6);
    std::iota(order.begin(), order.end(), 0);
    double at_least[4] = {}, orders = 0;
    do {
        for (std::size_t i = 0; i < 6; ++i) g.groups[i] = observed[order[i]];
        const reference_discrepancy t = reference_discrepancy_test(g);
        const double values[] = {t.pseudo_f, t.pseudo_fbf, t.pseudo_r2, t.levene};
        for (int s = 0; s < 4; ++s) at_least[s] += values[s] >= observed_values[s] * (1 - 1e-9);
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    g.groups = observed;

    const std::size_t permutations = 20000;
    const discrepancy_result r = tested(g, permutations, 2024);
    const std::optional<double> drawn[] = {r.pseudo_f.p_value, r.pseudo_fbf.p_value, r.pseudo_r2.p_value,
                                           r.levene.p_value};
    for (int s = 0; s < 4; ++s) {
        const double exact = at_least[s] / orders;
        ASSERT_GT(exact, 0.05); // a share the draws can show
        // five standard deviations of a share of 20,000 draws
        EXPECT_NEAR(*drawn[s], exact, 5 * std::sqrt(exact * (1 - exact) / permutations)) << s;
    }
}

TEST(DiscrepancyTest, TheTriangleWithinItsBudget) {
    // 10 observations: 45 pairs of 4 bytes.
    EXPECT_FALSE(pair_triangle::within_budget(10, 179));
    ASSERT_TRUE(pair_triangle::within_budget(10, 180));
    EXPECT_EQ(pair_triangle::within_budget(10, 180)->observations(), 10u);
    EXPECT_EQ(pair_triangle::bytes(10), 180u);
    // 1 GiB: 23,170 x 23,169 / 2 x 4 = 1,073,651,460 bytes; 23,171 need 1,073,744,140.
    EXPECT_EQ(pair_triangle::largest_within(default_triangle_budget), 23170u);
    EXPECT_EQ(pair_triangle::largest_within(0), 1u);

    // Rows land where row() finds them.
    const grouped_matrix g = random_grouping(9, 7, 2);
    const pair_triangle pairs = triangle_of(g);
    for (std::size_t i = 1; i < g.n; ++i)
        for (std::size_t j = 0; j < i; ++j) EXPECT_EQ(pairs.row(i)[j], g.d[i * g.n + j]);
}

// Many labellings in one sweep, tile by tile: each lane's sums to its own group have the bits of one
// pass of that labelling alone, for either kernel, around the tiles' and the octets' edges.
TEST(DiscrepancyTest, OneSweepOfManyLabellingsSumsEachAsAPassOfItsOwn) {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&] { return (state = state * 6364136223846793005ULL + 1442695040888963407ULL) >> 33; };
    std::vector<sweep_kernel> kernels = {sweep_kernel::portable};
    if (fastest_sweep_kernel() != sweep_kernel::portable) kernels.push_back(fastest_sweep_kernel());
    for (const std::size_t n : {1u, 2u, 129u, 700u}) {
        pair_triangle pairs(n);
        std::vector<float> row(n);
        for (std::size_t i = 1; i < n; ++i) {
            for (std::size_t j = 0; j < i; ++j) row[j] = static_cast<float>(next() % 1000) / 7.0f;
            pairs.add_row(i, row.data());
        }
        std::vector<double> weights(n);
        for (double &w : weights) w = static_cast<double>(next() % 5) / 3.0; // some of weight 0
        for (const std::size_t lanes : {1u, 9u, 17u}) {
            std::vector<std::vector<std::uint32_t>> labellings(lanes, std::vector<std::uint32_t>(n));
            for (auto &labels : labellings)
                for (std::uint32_t &g : labels) g = static_cast<std::uint32_t>(next() % 3);
            for (const sweep_kernel kernel : kernels) {
                labelling_sweep sweep(n, lanes);
                for (std::size_t b = 0; b < lanes; ++b) sweep.set_labels(b, labellings[b]);
                for (std::size_t block = 0; block < sweep.row_blocks(); ++block)
                    for (std::size_t column = 0; column < sweep.column_tiles(block); ++column)
                        sweep.sum_tile(pairs, weights.data(), block, column, kernel);
                for (std::size_t b = 0; b < lanes; ++b) {
                    grouping_quality_sums alone(labellings[b], 3, weights, 0);
                    for (std::size_t i = 1; i < n; ++i) alone.add_row(i, pairs.row(i));
                    const std::vector<double> expected = alone.own_group_sums();
                    for (std::size_t i = 0; i < n; ++i)
                        ASSERT_EQ(bits(sweep.own(b)[i * sweep.stride()]), bits(expected[i]))
                            << "n " << n << ", lane " << b << " of " << lanes << ", observation " << i;
                }
            }
        }
    }
}

} // namespace
} // namespace kelvane::test
