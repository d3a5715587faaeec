// The quality of a grouping computed plainly from a full matrix, straight
// from the definitions over every ordered pair (i, j), i = j included: the
// reference the streamed sums and the permutation passes are checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvane::test {

struct grouped_matrix {
    std::size_t n = 0;
    std::vector<double> d; // n x n, symmetric, 0 on the diagonal: floats, or a `double` run's doubles
    std::vector<std::uint32_t> groups;
    std::size_t group_count = 0;
    std::vector<double> weights;

    double at(std::size_t i, std::size_t j) const { return d[i * n + j]; }
    std::vector<float> row(std::size_t i) const; // d(i, j) for j below i, as floats
};

// Random distances (from `distinct` values when it is not 0, so that many
// tie), groups of at least two observations where n allows, weights in [0.2, 3).
grouped_matrix random_grouping(std::uint64_t seed, std::size_t n, std::size_t group_count, int distinct = 0);

// The same observations with observation `m` repeated at the end, at distance 0 from it.
grouped_matrix with_repeat(const grouped_matrix &g, std::size_t m);

struct reference_quality {
    double asw, asww, ch, chsq, r2, r2sq, pbc, hg, hgsd, hc;
};
reference_quality reference_grouping_quality(const grouped_matrix &g);

struct reference_discrepancy {
    double pseudo_f, pseudo_fbf, pseudo_r2, bartlett, levene;
    std::vector<double> group_weights, discrepancies;
};
reference_discrepancy reference_discrepancy_test(const grouped_matrix &g);

// |actual - expected| within 1e-12 of the larger of 1 and |expected|.
bool close(double actual, double expected, double tolerance = 1e-12);

} // namespace kelvane::test
