// The streamed quality of a grouping against hand-worked cases and against the
// definitions computed plainly over a full matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

#include "quality_reference.h"
#include "sequence/grouping_quality.h"

namespace kelvane::test {
namespace {

grouping_quality streamed_quality(const grouped_matrix &g, std::uint64_t budget = default_ranked_pairs_budget,
                                  std::size_t ranked_stretch = default_ranked_stretch, std::size_t threads = 1) {
    grouping_quality_sums sums(g.groups, g.group_count, g.weights, budget, ranked_stretch);
    for (std::size_t i = 1; i < g.n; ++i) sums.add_row(i, g.row(i).data());
    unmetered_work meter;
    worker_team team(threads);
    return sums.result(meter, team);
}

grouped_matrix hand_matrix(std::vector<std::vector<float>> lower, std::vector<std::uint32_t> groups,
                           std::vector<double> weights, std::size_t group_count) {
    grouped_matrix g;
    g.n = groups.size();
    g.d.assign(g.n * g.n, 0.0f);
    for (std::size_t i = 0; i < g.n; ++i)
        for (std::size_t j = 0; j < i; ++j) g.d[i * g.n + j] = g.d[j * g.n + i] = lower[i][j];
    g.groups = std::move(groups);
    g.weights = std::move(weights);
    g.group_count = group_count;
    return g;
}

void expect_quality(const grouping_quality &q, const reference_quality &e, double tolerance = 1e-12) {
    EXPECT_PRED3(close, q.asw, e.asw, tolerance);
    EXPECT_PRED3(close, q.asww, e.asww, tolerance);
    EXPECT_PRED3(close, q.ch, e.ch, tolerance);
    EXPECT_PRED3(close, q.chsq, e.chsq, tolerance);
    EXPECT_PRED3(close, q.r2, e.r2, tolerance);
    EXPECT_PRED3(close, q.r2sq, e.r2sq, tolerance);
    EXPECT_PRED3(close, q.pbc, e.pbc, tolerance);
    ASSERT_TRUE(q.hg && q.hgsd && q.hc);
    EXPECT_PRED3(close, *q.hg, e.hg, tolerance);
    EXPECT_PRED3(close, *q.hgsd, e.hgsd, tolerance);
    EXPECT_PRED3(close, *q.hc, e.hc, tolerance);
}

struct hand_case {
    std::string name;
    grouped_matrix g;
    reference_quality expected;
};

TEST(GroupingQuality, HandWorkedCases) {
    const std::vector<hand_case> cases = {
        // A, B in group 0; C, D in group 1; weights 1, W = 4, W_g = 2.
        // d: AB 1, CD 3 (within); AC 4, AD 5, BC 2, BD 3 (between).
        // Ordered sums: total 36, within 2 and 6: SS_T = 36/8 = 4.5, SS_W = 2/4 + 6/4 = 2,
        //   r2 = 2.5/4.5 = 5/9, ch = (2.5/1) / (2/2) = 2.5.
        // On d²: total 128, within 2 and 18: SS_T = 16, SS_W = 5, r2sq = 11/16, chsq = 11 / 2.5 = 4.4.
        // asw (a over W_g - 1 = 1): s_A = (4.5-1)/4.5 = 7/9, s_B = (2.5-1)/2.5 = 3/5, s_C = (3-3)/3 = 0,
        //   s_D = (4-3)/4 = 1/4; mean 293/720. asww (a over 2): 8/9, 4/5, 1/2, 5/8; mean 1013/1440.
        // pbc over the 16 ordered pairs: sums w 16, wd 36, wd² 128, wI 8, wdI 8:
        //   -(16*8 - 36*8) / sqrt((16*128 - 36²) (16*8 - 8²)) = 20 / sqrt(752).
        // Ordered within distances 0 x4, 1 x2, 3 x2; between 2 x2, 3 x2, 4 x2, 5 x2:
        //   concordant 4*8 + 2*8 + 2*4 = 56, discordant 2*2 = 4, tied 2*2 = 4: hg = 52/60, hgsd = 52/64.
        // hc: S = 2*1 + 2*3 = 8 over weight 8; smallest eight 0,0,0,0,1,1,2,2 = 6;
        //   largest eight 5,5,4,4,3,3,3,3 = 30: (8-6)/(30-6) = 1/12.
        {"two pairs",
         hand_matrix({{}, {1}, {4, 2}, {5, 3, 3}}, {0, 0, 1, 1}, {1, 1, 1, 1}, 2),
         {293.0 / 720, 1013.0 / 1440, 2.5, 4.4, 5.0 / 9, 11.0 / 16, 20 / std::sqrt(752.0), 52.0 / 60, 52.0 / 64,
          1.0 / 12}},
        // A (weight 2) alone in group 0; B, C (weight 1) in group 1; d AB 1, AC 2, BC 3.
        // W = 4, W_0 = W_1 = 2. Ordered pairs: A-A 4, B-B 1, C-C 1 at 0 and B-C 1+1 at 3 within;
        //   A-B 2+2 at 1, A-C 2+2 at 2 between.
        // Total 4*1 + 4*2 + 2*3 = 18, within 0 and 6: SS_T = 18/8, SS_W = 6/4: r2 = 0.75/2.25 = 1/3,
        //   ch = 0.75 / (1.5/2) = 1. On d²: total 4 + 16 + 18 = 38, within 18: SS_T = 4.75, SS_W = 4.5,
        //   r2sq = 0.25/4.75 = 1/19, chsq = 0.25 / (4.5/2) = 1/9.
        // asw: A has no other member: a = 0 / (2-1) = 0, b = (1+2)/2, s = 1; B: a = 3/1, b = 2*1/2 = 1,
        //   s = -2/3; C: a = 3, b = 2*2/2 = 2, s = -1/3; (2*1 - 2/3 - 1/3)/4 = 1/4.
        //   asww: A 1; B a = 3/2, s = -1/3; C a = 3/2, s = 1/4: (2 - 1/3 + 1/4)/4 = 23/48.
        // pbc: sums w 16, wd 18, wd² 38, wI 8, wdI 6: -(16*6 - 18*8) / sqrt((16*38 - 18²) * 64) = 6/sqrt(284).
        // Within 0 (weight 6), 3 (2); between 1 (4), 2 (4): concordant 6*8, discordant 2*8: hg = hgsd = 1/2.
        // hc: S = 6 over weight 8; smallest: 0 (6) + 1 (2 of 4) = 2; largest: 3 (2) + 2 (4) + 1 (2) = 16:
        //   (6-2)/(16-2) = 2/7.
        {"a heavy singleton and a partly taken distance",
         hand_matrix({{}, {1}, {2, 3}}, {0, 1, 1}, {2, 1, 1}, 2),
         {0.25, 23.0 / 48, 1, 1.0 / 9, 1.0 / 3, 1.0 / 19, 6 / std::sqrt(284.0), 0.5, 0.5, 2.0 / 7}},
    };
    for (const hand_case &c : cases) {
        SCOPED_TRACE(c.name);
        expect_quality(streamed_quality(c.g), c.expected);
        expect_quality(streamed_quality(c.g), reference_grouping_quality(c.g)); // the reference itself, by hand
    }
}

TEST(GroupingQuality, EveryIndexAsTheDefinitionsOverAFullMatrix) {
    struct random_case {
        std::size_t n, groups;
        int distinct; // 0: continuous; else that many distance values, so that many tie
    };
    const std::vector<random_case> cases = {{2, 2, 0},  {5, 2, 0}, {9, 3, 0}, {14, 4, 0},
                                            {12, 3, 3}, {16, 2, 2}, {20, 5, 6}, {11, 3, 1}};
    for (std::uint64_t seed = 1; seed <= 5; ++seed)
        for (const random_case &c : cases) {
            SCOPED_TRACE("n " + std::to_string(c.n) + " groups " + std::to_string(c.groups) + " distinct " +
                         std::to_string(c.distinct) + " seed " + std::to_string(seed));
            const grouped_matrix g = random_grouping(seed * 1000 + c.n, c.n, c.groups, c.distinct);
            const reference_quality e = reference_grouping_quality(g);
            if (c.distinct == 1) { // every distance 0: every silhouette 0 (a = b = 0), the ratios undefined
                const grouping_quality q = streamed_quality(g);
                EXPECT_EQ(q.asw, 0);
                EXPECT_EQ(q.asww, 0);
                EXPECT_TRUE(std::isnan(q.ch) && std::isnan(*q.hg) && std::isnan(e.hg));
                continue;
            }
            expect_quality(streamed_quality(g), e);
            // the ranked pairs swept in stretches of a few pairs, runs of one distance never cut:
            // the same indices, and the same bits on one thread and on several
            for (const std::size_t stretch : {1u, 2u, 5u}) {
                const grouping_quality alone = streamed_quality(g, default_ranked_pairs_budget, stretch, 1);
                expect_quality(alone, e);
                const grouping_quality shared = streamed_quality(g, default_ranked_pairs_budget, stretch, 3);
                EXPECT_EQ(std::bit_cast<std::uint64_t>(*alone.hg), std::bit_cast<std::uint64_t>(*shared.hg));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(*alone.hc), std::bit_cast<std::uint64_t>(*shared.hc));
            }
        }
}

// The ranked pairs hold both observation numbers in 16 bits: numbers past 255
// and a few distinct distances, against a count per distinct value.
TEST(GroupingQuality, RankedIndicesOnHundredsOfObservations) {
    const grouped_matrix g = random_grouping(77, 300, 3, 10);
    std::vector<double> within(10, 0.0), between(10, 0.0);
    double within_distances = 0;
    for (std::size_t i = 0; i < g.n; ++i)
        for (std::size_t j = 0; j < g.n; ++j) {
            const double w = g.weights[i] * g.weights[j];
            const std::size_t v = static_cast<std::size_t>(g.at(i, j));
            (g.groups[i] == g.groups[j] ? within : between)[v] += w;
            if (g.groups[i] == g.groups[j]) within_distances += w * g.at(i, j);
        }
    double concordant = 0, discordant = 0, tied = 0, within_weight = 0;
    for (std::size_t a = 0; a < 10; ++a) {
        within_weight += within[a];
        for (std::size_t b = 0; b < 10; ++b)
            (a < b ? concordant : a > b ? discordant : tied) += within[a] * between[b];
    }
    // The within weight's worth of the smallest, then of the largest distances.
    auto extreme = [&](bool largest) {
        double left = within_weight, sum = 0;
        for (std::size_t k = 0; k < 10; ++k) {
            const std::size_t v = largest ? 9 - k : k;
            const double taken = std::min(left, within[v] + between[v]);
            sum += taken * static_cast<double>(v);
            left -= taken;
        }
        return sum;
    };
    const grouping_quality q = streamed_quality(g);
    ASSERT_TRUE(q.hg && q.hgsd && q.hc);
    EXPECT_PRED3(close, *q.hg, (concordant - discordant) / (concordant + discordant), 1e-12);
    EXPECT_PRED3(close, *q.hgsd, (concordant - discordant) / (concordant + discordant + tied), 1e-12);
    EXPECT_PRED3(close, *q.hc, (within_distances - extreme(false)) / (extreme(true) - extreme(false)), 1e-12);
}

// Two copies of an observation are the same pairs as one observation of twice
// the weight: each copy is within its group and at distance 0 from the other.
TEST(GroupingQuality, ARepeatedObservationIsOneOfTwiceTheWeight) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        const grouped_matrix g = random_grouping(seed, 10, 3);
        const std::size_t m = seed % g.n;
        const grouped_matrix repeated = with_repeat(g, m);
        grouped_matrix heavier = g;
        heavier.weights[m] *= 2;
        const grouping_quality q = streamed_quality(repeated);
        expect_quality(streamed_quality(heavier),
                       {q.asw, q.asww, q.ch, q.chsq, q.r2, q.r2sq, q.pbc, *q.hg, *q.hgsd, *q.hc});
    }
}

TEST(GroupingQuality, RankedIndicesOnlyWithinTheBudget) {
    const grouped_matrix g = random_grouping(5, 12, 3);
    const grouping_quality kept = streamed_quality(g, 66 * ranked_pair_bytes); // the 66 pairs exactly
    const grouping_quality beyond = streamed_quality(g, 66 * ranked_pair_bytes - 1);
    EXPECT_TRUE(kept.hg && kept.hgsd && kept.hc);
    EXPECT_FALSE(beyond.hg || beyond.hgsd || beyond.hc);
    // the streamed indices do not depend on it
    EXPECT_EQ(beyond.asw, kept.asw);
    EXPECT_EQ(beyond.ch, kept.ch);
    EXPECT_EQ(beyond.pbc, kept.pbc);

    // 16,384 (16,384 x 16,383 / 2 pairs of 8 bytes: 1,073,676,288 bytes) fit 1 GiB and 16,385 do not.
    EXPECT_TRUE(pairs_ranked_within(10000, default_ranked_pairs_budget));
    EXPECT_TRUE(pairs_ranked_within(16384, default_ranked_pairs_budget));
    EXPECT_FALSE(pairs_ranked_within(16385, default_ranked_pairs_budget));
    EXPECT_EQ(largest_ranked_observations(default_ranked_pairs_budget), 16384u);
    // in double a pair takes 16 bytes: 11,585 x 11,584 / 2 = 67,100,320 pairs fit 1 GiB / 16, 11,586 do not
    EXPECT_EQ(largest_ranked_observations(default_ranked_pairs_budget, sizeof(ranked_pair_of<double>)), 11585u);
    // past 65,536 observation numbers no longer fit 16 bits, whatever the budget
    EXPECT_TRUE(pairs_ranked_within(65536, ~std::uint64_t{0}));
    EXPECT_FALSE(pairs_ranked_within(65537, ~std::uint64_t{0}));
    EXPECT_EQ(largest_ranked_observations(~std::uint64_t{0}), 65536u);
    EXPECT_EQ(largest_ranked_observations(0), 1u); // one observation has no pair
}

// The ranked indices' sort, byte by byte side by side: the order of one sort for small and large
// counts of keys, on one thread (the meter told of every pass) and on several, with keys that share
// most of their bytes, with a byte that all of them share, and with distinct keys.
TEST(GroupingQuality, SortSideBySideIsOneSort) {
    class counting_meter final : public work_meter {
    public:
        void spent(std::uint64_t) override { ++calls; }
        int calls = 0;
    };
    std::uint64_t state = 88172645463325252ULL;
    const auto draw = [&] { return state = state * 6364136223846793005ULL + 1442695040888963407ULL; };
    struct keys_case {
        const char *what;
        std::size_t count;
        std::function<std::uint64_t(std::size_t)> key;
    };
    const keys_case cases[] = {
        {"no key", 0, [](std::size_t) { return 0; }},
        {"one key", 1, [&](std::size_t) { return draw(); }},
        {"a few keys", 29, [&](std::size_t) { return draw() >> 40; }},
        {"a few distinct keys", 600000, [&](std::size_t) { return draw() >> 61; }},
        {"distinct keys", 555555, [&](std::size_t) { return draw(); }},
        {"one byte shared by all", 70000, [&](std::size_t) { return (draw() & ~std::uint64_t{0xFF00}) | 0x4200; }},
        {"descending keys", 400000, [](std::size_t k) { return std::uint64_t{400000 - k}; }},
        // as the ranked pairs come: in the order of their low half, which the sort then keeps
        {"low halves in order", 300000, [&](std::size_t k) { return (draw() >> 40 << 32) | (k / 3); }},
        {"low halves in order but the last", 300000,
         [&](std::size_t k) { return (draw() >> 40 << 32) | (k + 1 == 300000 ? 0 : k + 1); }},
        // out of order only from the middle key on, where 16 threads' stretches meet
        {"low halves in order but at the middle", 300000,
         [&](std::size_t k) { return (draw() >> 40 << 32) | (k < 150000 ? k + 150000 : k - 150000); }},
    };
    for (const keys_case &c : cases) {
        std::vector<std::uint64_t> keys(c.count);
        for (std::size_t k = 0; k < c.count; ++k) keys[k] = c.key(k);
        std::vector<std::uint64_t> expected = keys;
        std::sort(expected.begin(), expected.end());
        for (const std::size_t threads : {1u, 3u, 16u}) {
            std::vector<std::uint64_t> sorted = keys;
            counting_meter meter;
            worker_team team(threads);
            sort_side_by_side(std::span(sorted), meter, team);
            EXPECT_TRUE(sorted == expected) << c.what << " on " << threads << " threads";
            EXPECT_GE(meter.calls, 4) << c.what << ": the meter told before each byte's pass";
        }
    }
}

// A double run's ranked pairs order by the distance's key, then by both observations.
TEST(GroupingQuality, SortSideBySideOrdersDoublePairsByKeyThenPair) {
    std::uint64_t state = 1442695040888963407ULL;
    const auto draw = [&] { return state = state * 6364136223846793005ULL + 1442695040888963407ULL; };
    std::vector<ranked_double_pair> keys(50000);
    for (ranked_double_pair &key : keys) key = {draw() >> 60, static_cast<std::uint32_t>(draw() >> 32)};
    std::vector<ranked_double_pair> expected = keys;
    std::sort(expected.begin(), expected.end());
    std::vector<ranked_double_pair> sorted = keys;
    unmetered_work meter;
    worker_team team(4);
    sort_side_by_side(std::span(sorted), meter, team);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        ASSERT_EQ(sorted[k].key, expected[k].key) << k;
        ASSERT_EQ(sorted[k].pair, expected[k].pair) << k;
    }
}

} // namespace
} // namespace kelvane::test
