// The medoid-based indices and the agreement of partitions, on hand-worked
// cases and, for the agreement, against counts over every pair of observations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "quality_reference.h"
#include "sequence/medoid_quality.h"
#include "sequence/partition_agreement.h"

namespace kelvane::test {
namespace {

struct medoid_case {
    std::string name;
    std::vector<float> distances, medoid_distances;
    std::vector<std::uint32_t> clusters;
    std::vector<double> weights;
    std::size_t k;
    medoid_quality expected;
};

TEST(MedoidQuality, HandWorkedCases) {
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<medoid_case> cases = {
        // Medoids: observations 0 and 3, 4 apart. Observation 2 is as near to both and stays in cluster 0.
        // d1 = 0, 1, 2, 0, 1 with weights 1, 2, 1, 1, 1 (W = 6): avgdist = (2 + 2 + 1) / 6 = 5/6.
        // Silhouettes (d2 - d1) / max: 1, 2/3, 0, 1, 4/5: ams = (1 + 4/3 + 1 + 4/5) / 6 = 31/45.
        // pbm = ((1/2) 4 / (5/6))² = (12/5)²; xb = (5/6) / 4 = 5/24.
        // D_0 = (0 + 2*1 + 2) / 4 = 1, D_1 = (0 + 1) / 2: db = ((1 + 1/2) / 4 + (1/2 + 1) / 4) / 2 = 3/8.
        {"two clusters",
         {0, 4, 1, 3, 2, 2, 4, 0, 5, 1},
         {0, 4, 4, 0},
         {0, 0, 0, 1, 1},
         {1, 2, 1, 1, 1},
         2,
         {5.0 / 6, 31.0 / 45, 144.0 / 25, 3.0 / 8, 5.0 / 24}},
        // Medoids 0 and 1 are the same sequence (0 apart), medoid 2 is 4 from both; weights 1.
        // d1 = 0, 0, 0, 1, 2, 1: avgdist = 4/6. Silhouettes 0 (both 0), 0, 1, 0, 0, 3/4: ams = 7/24.
        // pbm = ((1/3) 4 / (2/3))² = 4; xb = (2/3) / 0 = infinity.
        // D = 1/2, 1, 1/2; the ratios over the medoids at 0 are left out:
        //   db = ((1/2 + 1/2) / 4 + (1 + 1/2) / 4 + (1/2 + 1) / 4) / 3 = 1/3.
        {"medoids at distance 0",
         {0, 0, 4, 0, 0, 4, 4, 4, 0, 1, 1, 3, 2, 2, 3, 4, 4, 1},
         {0, 0, 4, 0, 0, 4, 4, 4, 0},
         {0, 1, 2, 0, 1, 2},
         {1, 1, 1, 1, 1, 1},
         3,
         {2.0 / 3, 7.0 / 24, 4, 1.0 / 3, infinity}},
    };
    for (const medoid_case &c : cases) {
        SCOPED_TRACE(c.name);
        const medoid_quality q = medoid_partition_quality(c.distances, c.medoid_distances, c.clusters, c.weights, c.k);
        EXPECT_PRED3(close, q.avgdist, c.expected.avgdist, 1e-12);
        EXPECT_PRED3(close, q.ams, c.expected.ams, 1e-12);
        EXPECT_PRED3(close, q.pbm, c.expected.pbm, 1e-12);
        EXPECT_PRED3(close, q.db, c.expected.db, 1e-12);
        EXPECT_PRED3(close, q.xb, c.expected.xb, 1e-12);
    }
}

TEST(PartitionAgreement, HandWorkedCases) {
    struct agreement_case {
        std::vector<std::uint32_t> first, second;
        std::size_t first_groups, second_groups;
        std::vector<double> weights;
        double adjusted_rand, jaccard;
    };
    const std::vector<agreement_case> cases = {
        // Table (rows first) 2 0 / 1 1: pairs of cells 1, of rows 1 + 1, of columns 3 + 0, of all 6;
        // expected 2*3/6 = 1, maximum 5/2: (1 - 1) / (5/2 - 1) = 0. Jaccard 6 / (8 + 10 - 6) = 1/2.
        {{0, 0, 1, 1}, {0, 0, 0, 1}, 2, 2, {1, 1, 1, 1}, 0, 0.5},
        // Weights 2, 1, 1, 3: table 3 0 / 1 3, rows 3 4, columns 4 3, W = 7.
        // x(x-1)/2: cells 3 + 0 + 0 + 3 = 6, rows 3 + 6 = 9, columns 6 + 3 = 9, all 21:
        // expected 81/21 = 27/7, maximum 9: (6 - 27/7) / (9 - 27/7) = 5/12. Jaccard 19 / (25 + 25 - 19).
        {{0, 0, 1, 1}, {0, 0, 0, 1}, 2, 2, {2, 1, 1, 3}, 5.0 / 12, 19.0 / 31},
        // The same partition under other labels agrees fully.
        {{0, 1, 1, 2, 2}, {2, 0, 0, 1, 1}, 3, 3, {0.5, 1, 2, 1, 1}, 1, 1},
    };
    for (const agreement_case &c : cases) {
        const partition_agreement a = compare_partitions(c.first, c.first_groups, c.second, c.second_groups, c.weights);
        EXPECT_PRED3(close, a.adjusted_rand, c.adjusted_rand, 1e-12);
        EXPECT_PRED3(close, a.jaccard, c.jaccard, 1e-12);
    }
}

// With weights 1, x(x-1)/2 counts the pairs: the adjusted Rand index from
// counts over every pair of observations; the Jaccard coefficient over the
// ordered pairs, each observation with itself, weighted w_i w_j.
TEST(PartitionAgreement, AsCountsOverEveryPair) {
    std::mt19937_64 random(11);
    for (int trial = 0; trial < 20; ++trial) {
        const std::size_t n = 5 + random() % 30, ka = 2 + random() % 4, kb = 2 + random() % 4;
        std::vector<std::uint32_t> a(n), b(n);
        std::vector<double> ones(n, 1.0), weights(n);
        for (std::size_t m = 0; m < n; ++m) {
            a[m] = static_cast<std::uint32_t>(random() % ka);
            // mostly the same partition, so that the indices spread over their range
            b[m] = random() % 3 == 0 ? static_cast<std::uint32_t>(random() % kb) : a[m] % kb;
            weights[m] = 0.1 + double(random() % 1000) / 250;
        }
        double both = 0, first_only = 0, second_only = 0, neither = 0;
        double same_both = 0, same_first = 0, same_second = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                const bool in_a = a[i] == a[j], in_b = b[i] == b[j];
                const double w = weights[i] * weights[j];
                same_both += in_a && in_b ? w : 0;
                same_first += in_a ? w : 0;
                same_second += in_b ? w : 0;
                if (j >= i) continue;
                (in_a && in_b ? both : in_a ? first_only : in_b ? second_only : neither) += 1;
            }
        const double pairs = both + first_only + second_only + neither;
        const double expected = (both + first_only) * (both + second_only) / pairs;
        const double maximum = ((both + first_only) + (both + second_only)) / 2;
        const partition_agreement unit = compare_partitions(a, ka, b, kb, ones);
        EXPECT_PRED3(close, unit.adjusted_rand, (both - expected) / (maximum - expected), 1e-12);
        const partition_agreement weighted = compare_partitions(a, ka, b, kb, weights);
        EXPECT_PRED3(close, weighted.jaccard, same_both / (same_first + same_second - same_both), 1e-12);
    }
}

TEST(PartitionAgreement, StabilityCountsFromTheThreshold) {
    stability_counts counts;
    counts.add({0.8, 0.7999});
    counts.add({0.7999, 1});
    counts.add({1, 0.8});
    counts.add({std::nan(""), std::nan("")}); // undefined agrees with nothing
    EXPECT_EQ(counts.ari08, 2u);
    EXPECT_EQ(counts.jc08, 2u);
}

} // namespace
} // namespace kelvane::test
