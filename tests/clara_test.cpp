// CLARA's pieces against computations of their own: the generator against its
// published values, the draws against their distributions, PAM against
// exhaustive search, the assignment against distances summed plainly.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "sequence/clara.h"
#include "sequence/cost_matrices.h"
#include "sequence/pair_kernel.h"
#include "sequence/pam.h"
#include "sequence/random_draws.h"

namespace kelvane::test {
namespace {

// Passed as the work argument to the partitioning, clustering and cost-matrix calls below. One
// object at namespace scope serves all the tests, including those whose team has several threads.
unmetered_work unmetered;

// ---- the draws

TEST(ClaraDraws, SplitMixGivesItsPublishedValues) {
    splitmix64 generator(1234567);
    // The order of the values matters: each call of next() moves the generator on, so these are
    // its first five outputs from this seed, compared one after another.
    for (std::uint64_t expected : {6457827717110365317u, 3203168211198807973u, 9817491932198370423u,
                                   4593380528125082431u, 16408922859458223821u})
        EXPECT_EQ(generator.next(), expected);
}

// Pearson's statistic of counts that should be equal.
double chi_square(const std::vector<double> &counts) {
    // The counts are doubles so that the divisions are not whole-number ones. Counts of 8 and 12
    // give a total of 20, 10 expected in each, and 4/10 + 4/10 = 0.8. An empty vector or all-zero
    // counts would divide zero by zero, and the NaN would fail the EXPECT_LT of the callers.
    double total = 0;
    for (double c : counts) total += c;
    const double expected = total / static_cast<double>(counts.size());
    double statistic = 0;
    for (double c : counts) statistic += (c - expected) * (c - expected) / expected;
    return statistic;
}

// Ten counts with a fixed total leave nine free. A uniform source would still pass this limit for
// about one seed in a thousand, but the seeds are fixed, so a test that uses it gives the same
// verdict at each run.
constexpr double chi_square_9_df_at_999 = 27.88; // the 0.999 quantile with 9 degrees of freedom

TEST(ClaraDraws, BoundedDrawsStayInRangeAndRepeatFromTheirSeed) {
    // The bounds take in the extremes. 1 leaves only the value 0; 2^63 + 1 goes into 2^64 once
    // with 2^63 - 1 left over, so nearly half of the 64-bit values have no even share to go to;
    // the last is the largest bound the type holds.
    for (std::uint64_t bound : {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{1000},
                                (std::uint64_t{1} << 63) + 1, std::numeric_limits<std::uint64_t>::max()}) {
        splitmix64 first(42), second(42);
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t x = uniform_below(first, bound);
            ASSERT_LT(x, bound);
            // Equal draws from twin generators also show that both used up the same number of
            // outputs. If one draw took more from one of them than from the other, the draws after
            // it would differ for all bounds but 1.
            ASSERT_EQ(x, uniform_below(second, bound));
        }
    }
}

TEST(ClaraDraws, BoundedDrawsAreUniform) {
    // One generator serves both halves of the test, so the second half starts where the first
    // 100000 draws left it. Changing that number changes the values that the second half sees.
    splitmix64 generator(7);
    std::vector<double> counts(10, 0);
    for (int i = 0; i < 100000; ++i) ++counts[uniform_below(generator, 10)];
    EXPECT_LT(chi_square(counts), chi_square_9_df_at_999);

    // Below 3 * 2^62, a plain remainder would make the first quarter of the
    // range (below 2^62) come up half the time instead of a third.
    const std::uint64_t bound = std::uint64_t{3} << 62, quarter = std::uint64_t{1} << 62;
    int low = 0;
    // A third of 30000 draws is 10000, with a standard deviation of about 82 (the root of 30000 *
    // 1/3 * 2/3). The margin of 500 is some six of these, while a plain remainder would give about
    // 15000.
    for (int i = 0; i < 30000; ++i) low += uniform_below(generator, bound) < quarter;
    EXPECT_NEAR(low, 10000, 500);
}

TEST(ClaraDraws, SamplesAreDistinctAscendingAndInRange) {
    struct sample_case {
        std::uint32_t population;
        std::size_t size;
    };
    // {10, 10} asks for the whole population and {10, 12} for more than there is, which must give
    // all ten indices and not fail or repeat one.
    for (const sample_case c : {sample_case{1, 1}, {10, 3}, {10, 10}, {10, 12}, {1000, 60}, {100000, 48}}) {
        // A sampler is used for twenty draws in a row, so what one draw leaves behind in it must
        // not spoil the next. The second sampler and generator go through the same calls and must
        // stay in step with the first.
        index_sampler sampler(c.population), again(c.population);
        splitmix64 generator(99), same(99);
        for (int draw = 0; draw < 20; ++draw) {
            const std::vector<std::uint32_t> sample = sampler.draw(generator, c.size);
            ASSERT_EQ(sample.size(), std::min<std::size_t>(c.size, c.population));
            // adjacent_find with greater_equal looks for a neighbour that is not larger than the
            // one before it: {3, 5, 5} stops at the two fives. Reaching the end means strictly
            // ascending, hence distinct, and then the last index alone bounds them all in the next
            // check.
            ASSERT_TRUE(std::adjacent_find(sample.begin(), sample.end(), std::greater_equal<>()) == sample.end());
            ASSERT_LT(sample.back(), c.population);
            ASSERT_EQ(sample, again.draw(same, c.size));
        }
    }
}

// Each index is expected 30000 * 3 / 10 = 9000 times. An index comes at most once in a sample, so
// the counts vary less than in independent draws: the statistic averages 10 * 6300 / 9000 = 7 and
// not 9, and the limit for nine degrees of freedom is a little generous here.
TEST(ClaraDraws, EveryIndexIsAsLikelyToBeSampled) {
    index_sampler sampler(10);
    splitmix64 generator(2024);
    std::vector<double> counts(10, 0);
    for (int draw = 0; draw < 30000; ++draw)
        for (std::uint32_t i : sampler.draw(generator, 3)) ++counts[i];
    EXPECT_LT(chi_square(counts), chi_square_9_df_at_999);
}

// ---- PAM

struct square_distances {
    std::size_t n;
    std::vector<float> d; // row-major

    // Row i, column j: with n = 3, at(1, 2) reads d[5]. Nothing checks the range, so d must hold n
    // * n values before the first call and i and j must be below n.
    float at(std::size_t i, std::size_t j) const { return d[i * n + j]; }
};

// Gives a symmetric matrix with a zero diagonal. The positions used are small whole numbers, which
// a float holds exactly, so the costs built from them carry no rounding.
square_distances on_a_line(const std::vector<float> &x) {
    square_distances m{x.size(), std::vector<float>(x.size() * x.size())};
    for (std::size_t i = 0; i < m.n; ++i)
        for (std::size_t j = 0; j < m.n; ++j) m.d[i * m.n + j] = std::fabs(x[i] - x[j]);
    return m;
}

// The weighted sum of each member's distance to the nearest medoid.
double cost_of(const square_distances &m, std::span<const double> weights, const std::vector<std::size_t> &medoids) {
    // A member that is itself a medoid adds nothing, through the zero on the diagonal. The medoids
    // may come in any order, which the exchange check in the random cases relies on. With no
    // medoids at all nearest stays infinite, and a zero weight would turn the sum into NaN.
    double total = 0;
    for (std::size_t i = 0; i < m.n; ++i) {
        float nearest = std::numeric_limits<float>::infinity();
        for (std::size_t medoid : medoids) nearest = std::min(nearest, m.at(i, medoid));
        total += weights[i] * nearest;
    }
    return total;
}

double optimum_by_exhaustive_search(const square_distances &m, std::span<const double> weights, std::size_t k) {
    // Each number below 2^n is a set of members, bit i standing for member i; those without
    // exactly k bits are skipped. With n = 11 that is 2048 numbers. The shift limits n to 31, and
    // the time doubles with each member, so this is for small cases. If k is above n no set
    // qualifies and the result is infinity.
    double best = std::numeric_limits<double>::infinity();
    for (std::uint32_t set = 0; set < (std::uint32_t{1} << m.n); ++set) {
        if (static_cast<std::size_t>(std::popcount(set)) != k) continue;
        std::vector<std::size_t> medoids;
        for (std::size_t i = 0; i < m.n; ++i)
            if (set >> i & 1) medoids.push_back(i);
        best = std::min(best, cost_of(m, weights, medoids));
    }
    return best;
}

TEST(ClaraPam, HandWorkedCases) {
    const square_distances line = on_a_line({0, 1, 2, 10, 11, 12});
    const float diagonal = std::sqrt(2.0f);
    // The corners of a unit square in turn: every pair of medoids costs 2.
    const square_distances square{4, {0, 1, diagonal, 1, 1, 0, 1, diagonal, diagonal, 1, 0, 1, 1, diagonal, 1, 0}};
    struct pam_case {
        const char *name;
        // A reference, so the matrix must outlive the case. Both matrices are declared before the
        // table for that reason.
        const square_distances &distances;
        std::vector<double> weights;
        std::size_t k;
        std::vector<std::size_t> medoids;
        double cost;
    };
    const pam_case cases[] = {
        {"two groups: their middles", line, {1, 1, 1, 1, 1, 1}, 2, {1, 4}, 4},
        // 0 weighs 5: as medoid of its group it costs 1 + 2, the middle 5 + 1
        {"a heavy end draws its group's medoid", line, {5, 1, 1, 1, 1, 1}, 2, {0, 4}, 5},
        // BUILD: 2 and 3 tie first (30 each), 2 taken; then 4 (cost 5); then 0,
        // 1, 3 and 5 all give 3, 0 taken; no exchange gives less than 3.
        {"three in two groups: ties to the lowest", line, {1, 1, 1, 1, 1, 1}, 3, {0, 2, 4}, 3},
        {"all pairs tie: the lowest", square, {1, 1, 1, 1}, 2, {0, 1}, 2},
        {"every member a medoid", square, {1, 2, 3, 4}, 4, {0, 1, 2, 3}, 0},
    };
    for (const pam_case &c : cases) {
        const pam_result result = partition_around_medoids(c.distances.d, c.weights, c.k, unmetered);
        EXPECT_EQ(result.medoids, c.medoids) << c.name;
        EXPECT_DOUBLE_EQ(result.cost, c.cost) << c.name;
        // Checks the table itself: the cost written by hand must be the true optimum. A new case
        // in which PAM ends at a set that is only locally best would fail here even with its
        // medoids rightly listed.
        EXPECT_DOUBLE_EQ(optimum_by_exhaustive_search(c.distances, c.weights, c.k), c.cost) << c.name;
    }
}

// Each pair is drawn once and written to both halves. The values are whole numbers from 1 to 20
// with no geometry behind them, so the triangle inequality need not hold, and PAM has to work
// without it.
square_distances random_symmetric(std::mt19937_64 &random, std::size_t n) {
    square_distances m{n, std::vector<float>(n * n, 0)};
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j) m.d[i * n + j] = m.d[j * n + i] = static_cast<float>(1 + random() % 20);
    return m;
}

TEST(ClaraPam, RandomCasesAgainstExhaustiveSearch) {
    std::mt19937_64 random(5);
    int optimal = 0, cases = 300;
    for (int c = 0; c < cases; ++c) {
        // n runs from 5 to 11 and k from 2 to 4, so there is always a member left to exchange, and
        // the exhaustive search has at most 2^11 sets to try.
        const std::size_t n = 5 + random() % 7, k = 2 + random() % 3;
        const square_distances m = random_symmetric(random, n);
        std::vector<double> weights(n);
        // Weights are multiples of a half from 0 to 3.5 and the distances are whole numbers, so
        // the sums are exact in a double. That is why the comparisons below can use == and >= with
        // no tolerance.
        for (double &w : weights) w = static_cast<double>(random() % 8) / 2; // zeros too
        const pam_result result = partition_around_medoids(m.d, weights, k, unmetered);

        ASSERT_EQ(result.medoids.size(), k);
        ASSERT_TRUE(std::adjacent_find(result.medoids.begin(), result.medoids.end(), std::greater_equal<>()) ==
                    result.medoids.end());
        EXPECT_DOUBLE_EQ(result.cost, cost_of(m, weights, result.medoids));
        const double optimum = optimum_by_exhaustive_search(m, weights, k);
        EXPECT_GE(result.cost, optimum);
        optimal += result.cost == optimum;
        // SWAP stopped at a set that no single exchange improves.
        for (std::size_t p = 0; p < k; ++p)
            for (std::size_t h = 0; h < n; ++h) {
                // Exchanging a medoid for one that is already in the set would only list it twice,
                // which amounts to a smaller set and not to an exchange.
                if (std::count(result.medoids.begin(), result.medoids.end(), h)) continue;
                std::vector<std::size_t> exchanged = result.medoids;
                // The new member goes in the place of the old, so the list may no longer be
                // ascending; cost_of does not mind.
                exchanged[p] = h;
                ASSERT_GE(cost_of(m, weights, exchanged), result.cost) << "case " << c;
            }
    }
    // BUILD and SWAP together find the optimum of nearly every small case.
    EXPECT_GE(optimal, cases * 85 / 100);
}

// ---- CLARA

// The matrix's rows, in blocks of a few sequences (a last one part full) for the work shared out.
class plain_distances final : public distance_source {
public:
    // Keeps a reference to the matrix, which must outlive the object; values changed in the matrix
    // afterwards are seen through it.
    explicit plain_distances(const square_distances &m, std::size_t block = 16) : m_(m), block_(block) {}
    std::size_t size() const override { return m_.n; }
    std::uint64_t row_work() const override { return m_.n; }
    // Points straight into the matrix, so a row stays valid after further calls. Row j serves as
    // the distances to j because the matrices here are symmetric.
    const float *to_every(std::size_t j) override { return m_.d.data() + j * m_.n; }
    // The output is a square matrix in the order of the members given, not of their numbers: out
    // needs room for members.size() squared values, and row a belongs to members[a].
    void among(std::span<const std::uint32_t> members, float *out) override {
        for (std::size_t a = 0; a < members.size(); ++a)
            for (std::size_t b = 0; b < members.size(); ++b) out[a * members.size() + b] = m_.at(members[a], members[b]);
    }
    // Rounds up, so a last block that is part full counts too: 230 sequences in blocks of 16 make
    // 15 blocks, the last holding 6.
    std::size_t blocks() const override { return (m_.n + block_ - 1) / block_; }
    // The cap at n lets block_start(b + 1) serve as the end of block b for the last one as well:
    // with 230 sequences in blocks of 16, block 14 runs from 224 to 230 and not to 240.
    std::size_t block_start(std::size_t b) const override { return std::min(b * block_, m_.n); }
    std::size_t block_capacity() const override { return block_; }
    // Rows lie block_ values apart in out even when the block is part full, so with blocks of 16
    // row 2 starts at out[32] in the last block too. The places after a short row are left
    // unwritten and must not be read. Nothing but out is changed, so calls for different blocks
    // share no changing state.
    void rows_in_block(std::span<const std::size_t> rows, std::size_t b, float *out) const override {
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t i = block_start(b); i < block_start(b + 1); ++i)
                out[r * block_ + i - block_start(b)] = m_.at(rows[r], i);
    }

private:
    const square_distances &m_;
    std::size_t block_;
};

// The calling thread alone, for the cases where the team does not matter.
worker_team &one_thread() {
    // Built at the first call and kept until the process ends, so the tests share one team and do
    // not each start their own.
    static worker_team team(1);
    return team;
}

// Manhattan distances between points of a small grid: many ties.
square_distances grid_points(std::mt19937_64 &random, std::size_t n, int side) {
    std::vector<int> x(n), y(n);
    // The comma makes x[i] drawn before y[i], so the points are the same for a given seed. On a
    // side of 12 there are 144 places, so 300 points must share some of them and lie at distance 0
    // from each other.
    for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<int>(random() % side), y[i] = static_cast<int>(random() % side);
    square_distances m{n, std::vector<float>(n * n)};
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) m.d[i * n + j] = static_cast<float>(std::abs(x[i] - x[j]) + std::abs(y[i] - y[j]));
    return m;
}

std::vector<double> random_weights(std::mt19937_64 &random, std::size_t n) {
    std::vector<double> weights(n);
    // From 0.5 to 9.5 and never 0, so the total weight by which the means are divided is positive.
    for (double &w : weights) w = 0.5 + static_cast<double>(random() % 10);
    return weights;
}

// The clustering checked against the distances themselves: the medoids, each
// sequence's cluster, the cost and the silhouette.
void expect_consistent(const square_distances &m, std::span<const double> weights, const clara_result &result,
                       std::size_t k) {
    // The ASSERTs return from this helper only: the test that called it goes on, with the failure
    // recorded. Later lines rely on the sizes checked first.
    ASSERT_EQ(result.medoids.size(), k);
    ASSERT_TRUE(std::adjacent_find(result.medoids.begin(), result.medoids.end(), std::greater_equal<>()) ==
                result.medoids.end());
    ASSERT_EQ(result.clusters.size(), m.n);
    ASSERT_EQ(result.distances.size(), m.n * k);
    double weight = 0, cost = 0, silhouette = 0;
    for (std::size_t i = 0; i < m.n; ++i) {
        std::vector<float> to(k);
        for (std::size_t c = 0; c < k; ++c) to[c] = m.at(i, result.medoids[c]);
        for (std::size_t c = 0; c < k; ++c) ASSERT_EQ(result.distances[i * k + c], to[c]);
        // A medoid belongs to its own cluster even if another medoid lies at distance 0 and has a
        // lower number. Only the other sequences go by the smallest distance, the lowest cluster
        // winning a tie.
        const auto medoid = std::find(result.medoids.begin(), result.medoids.end(), i);
        const std::size_t expected = medoid != result.medoids.end() ? medoid - result.medoids.begin()
                                                                    : std::min_element(to.begin(), to.end()) - to.begin();
        ASSERT_EQ(result.clusters[i], static_cast<int>(expected) + 1) << "sequence " << i;
        const float a = to[expected];
        ASSERT_EQ(a, *std::min_element(to.begin(), to.end()));
        // With its own medoid taken out, the smallest of the rest is the distance to the next one.
        // This needs k of at least 2: with a single cluster the list would be empty and there
        // would be nothing to read.
        to.erase(to.begin() + static_cast<std::ptrdiff_t>(expected));
        const float b = *std::min_element(to.begin(), to.end());
        weight += weights[i];
        cost += weights[i] * a;
        // With a = 1 and b = 4 a sequence adds (4 - 1) / 4 = 0.75 times its weight. Where both are
        // 0, as when two medoids coincide, the quotient would be 0/0, and it counts as 0.
        silhouette += weights[i] * (a == 0 && b == 0 ? 0.0 : (static_cast<double>(b) - a) / std::max(a, b));
    }
    EXPECT_DOUBLE_EQ(result.cost, cost / weight);
    EXPECT_DOUBLE_EQ(result.silhouette, silhouette / weight);
}

TEST(Clara, EverySequenceGoesToItsNearestMedoid) {
    std::mt19937_64 random(11);
    for (std::size_t k : {2, 3, 5}) {
        const square_distances m = grid_points(random, 300, 12);
        const std::vector<double> weights = random_weights(random, m.n);
        plain_distances d(m);
        // The settings in their order: clusters, samples, sample size, seed, last k of a range. No
        // sample size means 40 + 2k, here 44 to 50 of the 300 sequences, and an empty last value
        // means a single k.
        const clara_result result = cluster_by_samples(d, weights, {k, 20, std::nullopt, 3, {}}, unmetered, one_thread());
        expect_consistent(m, weights, result, k);
    }
}

TEST(Clara, OneSeedOneClusteringAndMoreSamplesNeverCostMore) {
    std::mt19937_64 random(12);
    const square_distances m = grid_points(random, 500, 30);
    const std::vector<double> weights = random_weights(random, m.n);
    plain_distances d(m);
    const clara_result first = cluster_by_samples(d, weights, {4, 30, std::nullopt, 8, {}}, unmetered, one_thread());
    const clara_result again = cluster_by_samples(d, weights, {4, 30, std::nullopt, 8, {}}, unmetered, one_thread());
    EXPECT_EQ(first.medoids, again.medoids);
    EXPECT_EQ(first.clusters, again.clusters);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(first.cost), std::bit_cast<std::uint64_t>(again.cost));
    // The first samples of a seed are the same however many follow.
    double previous = std::numeric_limits<double>::infinity();
    // Two samples include the one sample before them, and so on, so the winner is the cheapest of
    // a growing set of candidates and its cost can only fall or stay. The last step repeats the
    // settings of the first run, which allows the exact comparison after the loop.
    for (std::size_t samples : {1, 2, 5, 30}) {
        const double cost = cluster_by_samples(d, weights, {4, samples, std::nullopt, 8, {}}, unmetered, one_thread()).cost;
        EXPECT_LE(cost, previous) << samples << " samples";
        previous = cost;
    }
    EXPECT_EQ(previous, first.cost);
}

TEST(Clara, TheWholeSelectionAsSampleIsPam) {
    std::mt19937_64 random(13);
    for (int c = 0; c < 20; ++c) {
        // At most 11 sequences against a default sample of 44 or more: each of the three samples
        // is the whole selection, so CLARA has a single candidate, the one PAM finds directly.
        const std::size_t n = 6 + random() % 6, k = 2 + random() % 3;
        const square_distances m = random_symmetric(random, n);
        const std::vector<double> weights = random_weights(random, n);
        plain_distances d(m);
        // The default sample (40 + 2k) is cut to the selection.
        const clara_result result = cluster_by_samples(d, weights, {k, 3, std::nullopt, 1, {}}, unmetered, one_thread());
        // PAM's cost is a weighted sum and CLARA's a weighted mean, so the total weight converts
        // between them. The factor just below 1 in the comparison with the optimum allows for the
        // rounding of dividing and multiplying back.
        double weight = 0;
        for (double w : weights) weight += w;
        const pam_result pam = partition_around_medoids(m.d, weights, k, unmetered);
        EXPECT_EQ(result.medoids, pam.medoids);
        EXPECT_DOUBLE_EQ(result.cost, pam.cost / weight);
        EXPECT_GE(result.cost * weight, optimum_by_exhaustive_search(m, weights, k) * (1 - 1e-12));
        expect_consistent(m, weights, result, k);
    }
}

TEST(Clara, EveryClusterHoldsItsMedoidWhenSequencesRepeat) {
    // Two places only, so a third medoid repeats one of the others.
    square_distances m{40, std::vector<float>(40 * 40)};
    // Even sequences share one place and odd ones the other, 4 apart.
    for (std::size_t i = 0; i < m.n; ++i)
        for (std::size_t j = 0; j < m.n; ++j) m.d[i * m.n + j] = (i % 2) == (j % 2) ? 0.0f : 4.0f;
    const std::vector<double> weights(m.n, 1.0);
    plain_distances d(m);
    const clara_result result = cluster_by_samples(d, weights, {3, 5, 10, 1, {}}, unmetered, one_thread());
    expect_consistent(m, weights, result, 3);
    EXPECT_EQ(result.cost, 0);
    // By distance alone the repeated medoid would tie at 0 with its twin and go to the
    // lower-numbered cluster, leaving its own cluster empty.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(result.clusters[result.medoids[c]], static_cast<int>(c) + 1);
}

// Sequences of a few states with a few repeated, and their dynamic Hamming
// dissimilarities summed plainly from the cost matrices.
struct random_sequences {
    sequence_data data;
    cost_phase phase;
    square_distances plain;
};

random_sequences make_sequences(std::size_t count, int length, int states, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    sequence_data data;
    data.length = length;
    state_refusal refusal = state_refusal::none;
    for (int s = 0; s < states; ++s) data.alphabet.add({static_cast<double>(s + 1), false}, refusal);
    for (std::size_t k = 0; k < count; ++k) {
        // Observation numbers run 1, 3, 5 and so on, so they differ from the sequence's index from
        // the second one on, and a mix-up of the two would not go unnoticed.
        data.observations.push_back(static_cast<int>(2 * k + 1));
        data.weights.push_back(1 + static_cast<double>(random() % 4));
        data.identifiers.push_back({static_cast<double>(k), false});
        // Each seventh sequence copies the one six before it: 6 repeats 0, 13 repeats 7, 41
        // repeats 35. The copies draw no random states, so they do not use up the generator.
        for (int t = 0; t < length; ++t)
            data.states.push_back(k % 7 == 6 ? data.states[(k - 6) * length + t]
                                             : static_cast<state_index>(random() % states));
    }
    cost_phase phase = build_cost_matrices(data, 0, unmetered, one_thread());
    square_distances plain{count, std::vector<float>(count * count)};
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t j = 0; j < count; ++j) {
            // Added up in a float and in the order of the positions, because the kernels are
            // compared with this sum bit by bit: a double, or another order of adding, could round
            // differently. The matrices are numbered from 1, so position t uses matrix t + 1, with
            // the state of i choosing the row and that of j the column.
            float sum = 0;
            for (int t = 0; t < length; ++t)
                sum += phase.costs.at(t + 1)[data.sequence(i)[t] * states + data.sequence(j)[t]];
            plain.d[i * count + j] = sum;
        }
    return {std::move(data), std::move(phase), std::move(plain)};
}

// On one thread and shared out over several (a row's slices at groups' edges, a last slice part full).
TEST(Clara, KernelDissimilaritiesHaveThePlainSumsBits) {
    for (auto [states, threads] : {std::pair{3, 1}, {12, 1}, {40, 1}, {3, 3}, {40, 7}}) {
        // The comparison counts as 0 or 1: 75 sequences for one thread, 75 + 1700 = 1775 for
        // several, so that a row is long enough to be shared out.
        const random_sequences s = make_sequences(75 + 1700 * (threads > 1), 9, states, static_cast<std::uint64_t>(states));
        worker_team team(threads);
        for (const row_kernel_entry &kernel : row_kernels()) {
            // A kernel takes only certain numbers of states, so which ones are tried differs
            // between the cases of 3, 12 and 40.
            if (!kernel.handles(states)) continue;
            kernel_distances d(s.data, s.phase.costs, kernel, unmetered, team);
            ASSERT_EQ(d.size(), threads > 1 ? 1775u : 75u);
            for (std::size_t j = 0; j < d.size(); ++j) {
                const float *row = d.to_every(j);
                for (std::size_t i = 0; i < d.size(); ++i)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(row[i]), std::bit_cast<std::uint32_t>(s.plain.at(j, i)))
                        << kernel.name << " " << j << " " << i;
            }
            // The members include repeated sequences: 6 is a copy of 0, while 13 and 41 are copies
            // of sequences outside the list. All stay below 75, the smaller of the two counts.
            const std::vector<std::uint32_t> members{0, 6, 13, 40, 41, 74};
            std::vector<float> among(members.size() * members.size());
            d.among(members, among.data());
            for (std::size_t a = 0; a < members.size(); ++a)
                for (std::size_t b = 0; b < members.size(); ++b)
                    ASSERT_EQ(among[a * members.size() + b], s.plain.at(members[a], members[b])) << kernel.name;

            plain_distances reference(s.plain);
            const clara_settings settings{3, 10, 20, 5, {}};
            const clara_result through_kernel = cluster_by_samples(d, s.data.weights, settings, unmetered, one_thread());
            const clara_result through_plain = cluster_by_samples(reference, s.data.weights, settings, unmetered, one_thread());
            EXPECT_EQ(through_kernel.medoids, through_plain.medoids) << kernel.name;
            EXPECT_EQ(through_kernel.clusters, through_plain.clusters) << kernel.name;
            // Exact equality is fair here: both runs get the same bits as distances and use the
            // same settings, so the samples and the sums must agree too.
            EXPECT_EQ(through_kernel.cost, through_plain.cost) << kernel.name;
            expect_consistent(s.plain, s.data.weights, through_kernel, 3);
        }
    }
}

TEST(Clara, NonsensicalSettingsAreFound) {
    struct problem_case {
        clara_settings settings;
        std::vector<double> weights;
        clara_problem expected;
    };
    const std::vector<double> five(5, 1.0);
    // Each refused case breaks one rule only, so the table does not fix which problem is reported
    // when several apply. A sample size of 0 is a size that was given and is too small, unlike
    // nullopt, which asks for the default and is cut to the five sequences.
    const problem_case cases[] = {
        {{2, 100, std::nullopt, 1, {}}, five, clara_problem::none},
        {{5, 1, 5, 1, {}}, five, clara_problem::none},
        {{1, 100, std::nullopt, 1, {}}, five, clara_problem::too_few_clusters},
        {{0, 100, std::nullopt, 1, {}}, five, clara_problem::too_few_clusters},
        {{2, 0, std::nullopt, 1, {}}, five, clara_problem::no_samples},
        {{3, 100, 2, 1, {}}, five, clara_problem::sample_below_clusters},
        {{3, 100, 0, 1, {}}, five, clara_problem::sample_below_clusters},
        {{6, 100, std::nullopt, 1, {}}, five, clara_problem::clusters_beyond_sequences},
        {{2, 100, 6, 1, {}}, five, clara_problem::sample_beyond_sequences},
        {{2, 100, std::nullopt, 1, {}}, {1, 1, -0.5, 1, 1}, clara_problem::negative_weight},
        {{2, 100, std::nullopt, 1, {}}, {0, 0, 0, 0, 0}, clara_problem::no_weight},
        {{2, 100, std::nullopt, 1, {}}, {0, 0, 0, 2, 0}, clara_problem::none},
    };
    for (const problem_case &c : cases) EXPECT_EQ(selection_problem(c.settings, c.weights).problem, c.expected);
    const std::vector<double> negative_third = {1, 0, -1, -2, 1};
    // The weights at 2 and 3 are both negative: the first is reported, counted from 0.
    EXPECT_EQ(selection_problem({2, 100, std::nullopt, 1, {}}, negative_third).sequence, 2u);
    // Without the data, only what the settings alone rule out.
    EXPECT_EQ(settings_problem({6, 100, 7, 1, {}}), clara_problem::none);
    // Six clusters or a sample of 7 may be fine for a larger selection, so without the weights
    // neither is refused; a single cluster is refused whatever the data.
    EXPECT_EQ(settings_problem({1, 100, 7, 1, {}}), clara_problem::too_few_clusters);
}


// ---- CLARA over a range of k

// Every k of a range wins as CLARA for that k alone does with the same samples.
TEST(ClaraRange, EachKsWinnerIsOneKsWinner) {
    std::mt19937_64 random(21);
    const square_distances m = grid_points(random, 400, 20);
    const std::vector<double> weights = random_weights(random, m.n);
    plain_distances d(m);
    struct range_case {
        std::size_t first, last;
        std::optional<std::size_t> sample_size;
    };
    // A-A with the default size: 40 + 2A is the one k's default too
    for (const range_case c : {range_case{2, 6, 30}, {3, 3, std::nullopt}, {5, 5, 12}}) {
        // The range 2 to 6 gives its sample size outright, since the default depends on k and a
        // single-k run would otherwise draw samples of another size. One seed and one size make
        // both runs draw the same samples.
        const clara_settings range{c.first, 15, c.sample_size, 4, c.last};
        // The weights go in twice: the first set weighs the costs, the second the agreement
        // between partitions.
        const std::vector<clara_range_entry> entries = cluster_range(d, weights, weights, range, unmetered, one_thread()).entries;
        ASSERT_EQ(entries.size(), c.last - c.first + 1);
        for (const clara_range_entry &entry : entries) {
            const clara_result one = cluster_by_samples(d, weights, {entry.clusters, 15, c.sample_size, 4, {}}, unmetered, one_thread());
            EXPECT_EQ(entry.winner.medoids, one.medoids) << entry.clusters;
            EXPECT_EQ(entry.winner.clusters, one.clusters) << entry.clusters;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(entry.winner.cost), std::bit_cast<std::uint64_t>(one.cost));
            EXPECT_EQ(std::bit_cast<std::uint64_t>(entry.winner.silhouette), std::bit_cast<std::uint64_t>(one.silhouette));
            EXPECT_EQ(entry.winner.distances, one.distances);
        }
    }
}

// Pairs of weighted observations counted one by one, each observation as
// many copies as its (whole) weight: the adjusted Rand index over unordered
// pairs of copies, the Jaccard coefficient over ordered ones (a copy with itself too).
partition_agreement agreement_by_pairs(const std::vector<std::uint32_t> &a, const std::vector<std::uint32_t> &b,
                                       const std::vector<double> &weights) {
    // A weight of 3 puts the index in the list three times, and a fraction would be cut off, so
    // only whole weights give a true count.
    std::vector<std::size_t> copies;
    for (std::size_t i = 0; i < weights.size(); ++i)
        for (int c = 0; c < static_cast<int>(weights[i]); ++c) copies.push_back(i);
    double both = 0, in_a = 0, in_b = 0, pairs = 0, ordered_both = 0, ordered_a = 0, ordered_b = 0;
    for (std::size_t x = 0; x < copies.size(); ++x)
        for (std::size_t y = 0; y < copies.size(); ++y) {
            const bool same_a = a[copies[x]] == a[copies[y]], same_b = b[copies[x]] == b[copies[y]];
            ordered_both += same_a && same_b, ordered_a += same_a, ordered_b += same_b;
            // Keeps each unordered pair once and leaves out a copy paired with itself; the ordered
            // counts above have already taken both.
            if (y >= x) continue;
            ++pairs, both += same_a && same_b, in_a += same_a, in_b += same_b;
        }
    // For clusters {0, 0, 1, 1} and {0, 0, 1, 2} of unit weight, 6 pairs give in_a = 2, in_b = 1
    // and both = 1: expected is 1/3 and the Rand value (1 - 1/3) / (3/2 - 1/3) = 4/7. The ordered
    // counts are 8, 6 and 6, so Jaccard is 6/8. Two partitions that are both a single cluster, or
    // both all singletons, would give 0/0.
    const double expected = in_a * in_b / pairs;
    return {(both - expected) / ((in_a + in_b) / 2 - expected), ordered_both / (ordered_a + ordered_b - ordered_both)};
}

// The range computed plainly from the whole matrix: each sample's PAM for each
// k, each candidate's cost, partition and agreement summed over every
// sequence, the winner's indices from their definitions.
struct plain_entry {
    std::vector<std::size_t> medoids;
    double avgdist = 0, ams = 0, pbm = 0, db = 0, xb = 0;
    std::size_t ari08 = 0, jc08 = 0;
};

std::vector<std::uint32_t> nearest_medoids(const square_distances &m, const std::vector<std::size_t> &medoids) {
    std::vector<std::uint32_t> clusters(m.n);
    for (std::size_t i = 0; i < m.n; ++i) {
        // Starting from cluster 0 and moving only to a strictly smaller distance leaves a tie with
        // the lowest cluster. The loop after it must come second, as it puts a medoid back into
        // its own cluster when another lies at distance 0.
        for (std::size_t c = 0; c < medoids.size(); ++c)
            if (m.at(i, medoids[c]) < m.at(i, medoids[clusters[i]])) clusters[i] = static_cast<std::uint32_t>(c);
        for (std::size_t c = 0; c < medoids.size(); ++c)
            if (medoids[c] == i) clusters[i] = static_cast<std::uint32_t>(c);
    }
    return clusters;
}

plain_entry plain_range_entry(const square_distances &m, const std::vector<double> &weights, std::size_t k,
                              std::size_t samples, std::size_t size, std::uint64_t seed) {
    // Set up from the seed as the run under test is, with one draw per sample in order, so that
    // both see the same samples. Any other use of this generator would shift the draws that
    // follow.
    splitmix64 generator(seed);
    index_sampler sampler(static_cast<std::uint32_t>(m.n));
    std::vector<std::vector<std::size_t>> candidates;
    double best = std::numeric_limits<double>::infinity(), total = 0;
    for (double w : weights) total += w;
    plain_entry entry;
    for (std::size_t r = 0; r < samples; ++r) {
        const std::vector<std::uint32_t> members = sampler.draw(generator, size);
        square_distances among{members.size(), {}};
        std::vector<double> member_weights;
        for (std::uint32_t a : members) {
            member_weights.push_back(weights[a]);
            for (std::uint32_t b : members) among.d.push_back(m.at(a, b));
        }
        std::vector<std::size_t> medoids = partition_around_medoids(among.d, member_weights, k, unmetered).medoids;
        // PAM answers with positions in the sample, turned here into sequence numbers: with
        // members {3, 8, 20}, medoid 1 becomes 8. As the members ascend, so do the medoids.
        for (std::size_t &medoid : medoids) medoid = members[medoid];
        candidates.push_back(medoids);
        const double cost = cost_of(m, weights, medoids) / total;
        // The cost is over all sequences and not just the sample. The strict comparison keeps the
        // earliest sample when costs tie.
        if (cost < best) best = cost, entry.medoids = medoids;
    }
    const std::vector<std::uint32_t> winner = nearest_medoids(m, entry.medoids);
    // A second pass, since the winner is known only once each candidate has its cost. The winner
    // is among the candidates and agrees with itself, so both counts come to at least 1.
    for (const std::vector<std::size_t> &candidate : candidates) {
        const partition_agreement agreement = agreement_by_pairs(nearest_medoids(m, candidate), winner, weights);
        entry.ari08 += agreement.adjusted_rand >= 0.8, entry.jc08 += agreement.jaccard >= 0.8;
    }
    std::vector<double> spread(k), cluster_weight(k);
    for (std::size_t i = 0; i < m.n; ++i) {
        const double own = m.at(i, entry.medoids[winner[i]]);
        double next = std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < k; ++c)
            if (c != winner[i]) next = std::min<double>(next, m.at(i, entry.medoids[c]));
        entry.avgdist += weights[i] * own / total;
        entry.ams += weights[i] * (own == 0 && next == 0 ? 0 : (next - own) / std::max(own, next)) / total;
        // Per cluster, the weighted distances to its medoid and the weight; their quotient is the
        // cluster's mean spread. A cluster holds at least its medoid, and the weights of the test
        // are 1 or more, so that quotient has no zero divisor.
        spread[winner[i]] += weights[i] * own, cluster_weight[winner[i]] += weights[i];
    }
    double farthest = 0, closest = std::numeric_limits<double>::infinity();
    for (std::size_t a = 0; a < k; ++a) {
        double worst = 0;
        for (std::size_t b = 0; b < k; ++b) {
            if (a == b) continue;
            const double between = m.at(entry.medoids[a], entry.medoids[b]);
            farthest = std::max(farthest, between), closest = std::min(closest, between);
            // Each cluster counts with its worst partner, the one for which the two mean spreads
            // are largest against the distance between the medoids. Mean spreads of 6 and 4 with
            // medoids 20 apart give 0.5. Medoids at one place would divide by zero, so the points
            // must be distinct.
            worst = std::max(worst, (spread[a] / cluster_weight[a] + spread[b] / cluster_weight[b]) / between);
        }
        entry.db += worst / static_cast<double>(k);
    }
    // With medoids at most 60 and at least 20 apart, k = 3 and avgdist 10, pbm is (60 / 3 / 10)^2
    // = 4 and, on the next line, xb is 10 / 20 = 0.5.
    entry.pbm = std::pow(farthest / static_cast<double>(k) / entry.avgdist, 2);
    entry.xb = entry.avgdist / closest;
    return entry;
}

TEST(ClaraRange, WinnersIndicesAndStabilityAsComputedPlainly) {
    std::mt19937_64 random(22);
    // Points on a plane with distinct distances (no ties among the costs), whole weights 1 to 3.
    std::vector<double> x(24), y(24), weights(24);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Three groups shifted by 0, 40 and 80 but each about 100 wide, so they overlap and
        // different samples can lead to different clusterings.
        x[i] = static_cast<double>(random() % 1000) / 10 + (i % 3) * 40;
        y[i] = static_cast<double>(random() % 1000) / 10;
        weights[i] = 1 + static_cast<double>(random() % 3);
    }
    square_distances m{x.size(), std::vector<float>(x.size() * x.size())};
    for (std::size_t i = 0; i < m.n; ++i)
        for (std::size_t j = 0; j < m.n; ++j)
            m.d[i * m.n + j] = static_cast<float>(std::hypot(x[i] - x[j], y[i] - y[j]));
    plain_distances d(m);
    const std::size_t samples = 12, size = 9;
    // the costs weighed on a scale of their own, as the run's are; the agreement on the weights as read
    std::vector<double> on_scale = weights;
    // Dividing by 8 is exact and cancels out of the weighted means, so the indices must still
    // match the plain ones, which use the weights as they are.
    for (double &w : on_scale) w /= 8;
    const std::vector<clara_range_entry> entries =
        cluster_range(d, on_scale, weights, {2, samples, size, 77, 5}, unmetered, one_thread()).entries;
    ASSERT_EQ(entries.size(), 4u);
    std::size_t unstable = 0;
    for (const clara_range_entry &entry : entries) {
        const plain_entry plain = plain_range_entry(m, weights, entry.clusters, samples, size, 77);
        EXPECT_EQ(entry.winner.medoids, plain.medoids) << entry.clusters;
        EXPECT_NEAR(entry.quality.avgdist, plain.avgdist, 1e-9 * plain.avgdist) << entry.clusters;
        // An absolute tolerance, since ams can lie near 0, where a relative one would ask for too
        // much; the other indices are compared relative to their size.
        EXPECT_NEAR(entry.quality.ams, plain.ams, 1e-9) << entry.clusters;
        EXPECT_NEAR(entry.quality.pbm, plain.pbm, 1e-6 * plain.pbm) << entry.clusters;
        EXPECT_NEAR(entry.quality.db, plain.db, 1e-6 * plain.db) << entry.clusters;
        EXPECT_NEAR(entry.quality.xb, plain.xb, 1e-6 * plain.xb) << entry.clusters;
        EXPECT_EQ(entry.stability.ari08, plain.ari08) << entry.clusters;
        EXPECT_EQ(entry.stability.jc08, plain.jc08) << entry.clusters;
        EXPECT_GE(entry.stability.ari08, 1u); // the winner agrees with itself
        unstable += entry.stability.ari08 < samples;
    }
    EXPECT_GT(unstable, 0u); // the case tells candidates apart: not every count is R
}

// ---- CLARA on a team

bool same_entries(const std::vector<clara_range_entry> &a, const std::vector<clara_range_entry> &b) {
    // Comparing bits lets equal NaNs match, which == would not, and tells 0 from -0.
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    if (a.size() != b.size()) return false;
    for (std::size_t e = 0; e < a.size(); ++e) {
        const clara_result &x = a[e].winner, &y = b[e].winner;
        const medoid_quality &p = a[e].quality, &q = b[e].quality;
        if (x.medoids != y.medoids || x.clusters != y.clusters || x.distances != y.distances ||
            bits(x.cost) != bits(y.cost) || bits(x.silhouette) != bits(y.silhouette) ||
            bits(p.avgdist) != bits(q.avgdist) || bits(p.ams) != bits(q.ams) || bits(p.pbm) != bits(q.pbm) ||
            bits(p.db) != bits(q.db) || bits(p.xb) != bits(q.xb) || a[e].stability.ari08 != b[e].stability.ari08 ||
            a[e].stability.jc08 != b[e].stability.jc08)
            return false;
    }
    return true;
}

// The samples shared out, each over blocks of the selection: the bits of the
// calling thread alone with the whole selection as one block, whatever the
// team, however many samples a team takes at a time and whatever the blocks.
TEST(ClaraTeam, AnyTeamAndBlocksGiveTheCallingThreadsBits) {
    std::mt19937_64 random(31);
    const square_distances m = grid_points(random, 230, 9);
    const std::vector<double> weights = random_weights(random, m.n);
    std::vector<double> counted = weights;
    // The weights are whole numbers and a half, so doubling makes them whole: 0.5 becomes 1 and
    // 9.5 becomes 19.
    for (double &w : counted) w *= 2;
    plain_distances whole(m, m.n);
    for (const clara_settings &settings :
         {clara_settings{2, 11, std::nullopt, 5, 6}, clara_settings{3, 7, 25, 9, 3}, clara_settings{4, 2, 30, 3, 5}}) {
        const std::vector<clara_range_entry> alone =
            cluster_range(whole, weights, counted, settings, unmetered, one_thread()).entries;
        for (auto [threads, block] : {std::pair<std::size_t, std::size_t>{1, 7}, {3, 16}, {4, 229}, {7, 1}}) {
            // The blocks of 230 sequences range from single ones to 229, which leaves a last block
            // of one; 7 and 16 both leave a last block of 6. The last settings have only two
            // samples, fewer than the threads of three of the teams.
            plain_distances d(m, block);
            worker_team team(threads);
            EXPECT_TRUE(same_entries(cluster_range(d, weights, counted, settings, unmetered, team).entries, alone))
                << threads << " threads, blocks of " << block;
        }
    }
}

// A value without a finite normalised value in two of the first sample's
// medoids' rows, out of every sample: the run stops on the first of them in
// the order of a one-thread run (the medoids in order, each row in order),
// though the other lies in an earlier block.
TEST(ClaraTeam, TheFirstRefusedValueIsTheOneThreadRunsOnAnyTeam) {
    std::mt19937_64 random(32);
    square_distances m = grid_points(random, 300, 10);
    const std::vector<double> weights = random_weights(random, m.n);
    const clara_settings settings{3, 6, 20, 4, {}};
    plain_distances clean(m, 16);
    // One sample with the same seed and size gives the medoids of the first sample. This has to
    // run before the matrix is altered, as plain_distances refers to the matrix and holds no copy.
    const std::vector<std::size_t> medoids =
        cluster_by_samples(clean, weights, {3, 1, 20, 4, {}}, unmetered, one_thread()).medoids;
    splitmix64 generator(settings.seed);
    index_sampler sampler(static_cast<std::uint32_t>(m.n));
    const std::vector<std::uint32_t> first_sample = sampler.draw(generator, 20);
    // Walks from a sequence in steps of 1 or -1 to the first one outside the sample. It must find
    // one, as the sample has 20 of the 300 sequences; the step of -1 works on the unsigned index
    // by wrapping round.
    const auto outside = [&](std::size_t from, int step) {
        for (std::size_t j = from;; j += step)
            if (std::find(first_sample.begin(), first_sample.end(), j) == first_sample.end()) return j;
    };
    // Both lie outside the first sample, so the distances PAM works on there are unaltered and the
    // bad values are met only when the medoids' rows are read. The first medoid gets the late
    // sequence and the second the early one: going block by block meets the early one first, going
    // medoid by medoid the late one.
    const std::size_t early = outside(3, 1), late = outside(m.n - 1, -1);
    // 2d / (M + d) with M + d = 0
    for (auto [medoid, j] : {std::pair{medoids[0], late}, {medoids[1], early}})
        m.d[medoid * m.n + j] = m.d[j * m.n + medoid] = -100;
    plain_distances d(m, 16);
    normalised_distances on_scale(d, {normalisation::yujianbo, 100, 0});
    for (std::size_t threads : {1, 2, 5}) {
        worker_team team(threads);
        try {
            cluster_by_samples(on_scale, weights, settings, unmetered, team);
            ADD_FAILURE() << threads << " threads: no value refused";
        } catch (const non_finite_normalised &value) {
            // The exception names the medoid first, then the sequence, and d is the distance
            // before normalising.
            EXPECT_EQ(value.first, medoids[0]) << threads;
            EXPECT_EQ(value.second, late) << threads;
            EXPECT_EQ(value.d, -100) << threads;
        }
    }
}

TEST(ClaraRange, NonsensicalRangesAreFound) {
    const std::vector<double> five(5, 1.0);
    struct range_problem {
        clara_settings settings;
        clara_problem expected;
    };
    // A range has to fit at both ends. A sample of 3 is enough for k = 2 but not for the last k of
    // 4, and 2 to 6 fails over five sequences only through its end, while 2 to 5 just fits.
    for (const range_problem c : {range_problem{{2, 10, std::nullopt, 1, 5}, clara_problem::none},
                                  {{1, 10, std::nullopt, 1, 3}, clara_problem::too_few_clusters},
                                  {{4, 10, std::nullopt, 1, 3}, clara_problem::range_reversed},
                                  {{2, 10, 3, 1, 4}, clara_problem::sample_below_clusters},
                                  {{2, 10, std::nullopt, 1, 6}, clara_problem::clusters_beyond_sequences}})
        EXPECT_EQ(selection_problem(c.settings, five).problem, c.expected);
}
} // namespace
} // namespace kelvane::test
