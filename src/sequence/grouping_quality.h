// The quality of a grouping of the selection, from the dissimilarities of
// every pair as the pair loop gives them, a row at a time. Every index is
// weighted, over the ordered pairs (i, j) with weight w_i w_j, each i paired
// with itself at distance 0 as a pair within its group. The sums per
// observation and group are O(N G) doubles; the three indices that rank the
// distances need every pair and are given only when the pairs fit a budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "sequence/unfilled_array.h"
#include "sequence/work_meter.h"
#include "sequence/worker_team.h"

namespace kelvane {

// What most indices of a grouping and the discrepancy test are built from.
struct pair_sums {
    double weight = 0;                 // W
    double total = 0;                  // sum over ordered pairs of w_i w_j d_ij
    std::vector<double> group_weights; // W_g
    std::vector<double> within;        // per group, the same sum over its ordered pairs
};

struct variance_decomposition {
    double total = 0;  // SS_T = total / (2 W)
    double within = 0; // SS_W = sum of within_g / (2 W_g)
    double between() const { return total - within; }
    double r_squared() const { return between() / total; }
    // The between and within parts per degree of freedom: (SS_B / (G - 1)) / (SS_W / (W - G)).
    double f_ratio(std::size_t groups, double weight) const;
};

variance_decomposition decompose(const pair_sums &sums);

struct grouping_quality {
    double asw = 0, asww = 0;   // average silhouette width, with W_g - 1 and with W_g
    double ch = 0, chsq = 0;    // Calinski-Harabasz on d and on d²
    double r2 = 0, r2sq = 0;    // the part of the discrepancy between groups, on d and on d²
    double pbc = 0;             // minus the correlation of d and being in one group
    std::optional<double> hg;   // Goodman-Kruskal gamma of d and within/between
    std::optional<double> hgsd; // the same with ties in the denominator
    std::optional<double> hc;   // Hubert's C
};

// The pairs hg, hgsd and hc rank are kept in 8 bytes each (the distance and
// both observation numbers in 16 bits), so only up to this many observations.
constexpr std::uint64_t ranked_pairs_observations_limit = std::uint64_t{1} << 16;
constexpr std::uint64_t ranked_pair_bytes = 8;
constexpr std::uint64_t default_ranked_pairs_budget = std::uint64_t{1} << 30; // 1 GiB: N up to 16,384
constexpr std::size_t default_ranked_stretch = std::size_t{1} << 20;

// A pair ranked by a double distance (with `double`): its order key, then both observation numbers in 16 bits.
struct ranked_double_pair {
    std::uint64_t key;
    std::uint32_t pair;
    friend bool operator<(const ranked_double_pair &a, const ranked_double_pair &b) {
        return a.key != b.key ? a.key < b.key : a.pair < b.pair;
    }
};

// What a pair ranked by a distance of that precision takes: 8 bytes for a float, 16 for a double.
template <typename Value>
using ranked_pair_of = std::conditional_t<std::is_same_v<Value, float>, std::uint64_t, ranked_double_pair>;

// Whether the pairs of that many observations are ranked within that many bytes.
bool pairs_ranked_within(std::uint64_t observations, std::uint64_t budget_bytes,
                         std::uint64_t pair_bytes = ranked_pair_bytes);
// The largest N whose pairs are ranked within the budget; by default, the most that hg, hgsd and hc are given for
// in single precision.
std::uint64_t largest_ranked_observations(std::uint64_t budget_bytes = default_ranked_pairs_budget,
                                          std::uint64_t pair_bytes = ranked_pair_bytes);

// Feed it row 1, 2, ..., N - 1 of compute_dissimilarities (row i: d(i, j) for
// j below i), then ask for the indices. Groups are 0..group_count - 1, and
// every weight is at least 0.
// Sorts the keys byte by byte from the least significant, through a second array as long: each
// pass counts the bytes of a stretch of keys per thread, then moves each stretch's keys to their
// places side by side. The meter hears of each pass before it is made, so that Break is heard
// within a pass's time.
template <typename Key>
void sort_side_by_side(std::span<Key> keys, work_meter &meter, worker_team &team);

// In the dissimilarities' precision: float, or double with `double` (which ranks in 16 bytes a pair).
template <typename Value>
class grouping_quality_sums_of {
public:
    // The ranked pairs are swept in stretches of about ranked_stretch pairs side by side.
    grouping_quality_sums_of(std::span<const std::uint32_t> groups, std::size_t group_count,
                             std::span<const double> weights, std::uint64_t ranked_pairs_budget,
                             std::size_t ranked_stretch = default_ranked_stretch);

    // Row i in two steps: what it adds to its own sums, on any thread, the rows
    // side by side; then what it adds to the earlier rows' sums, rows in order,
    // each after its own step. add_row makes both; the second also comes in two parts, below.
    void add_row_to_own(std::size_t i, const Value *row);
    void add_row_to_earlier(std::size_t i, const Value *row) {
        add_row_to_earlier_columns(i, row, 0, i);
        add_row_to_totals(i);
    }
    void add_row(std::size_t i, const Value *row) {
        add_row_to_own(i, row);
        add_row_to_earlier(i, row);
    }
    // The earlier rows' step in two: the columns first to end - 1 of it, each column's rows in
    // ascending order, on any thread (column_wavefront); then the totals, rows in order.
    void add_row_to_earlier_columns(std::size_t i, const Value *row, std::size_t first, std::size_t end);
    void add_row_to_totals(std::size_t i);

    // After the last row; the ranking sorts the kept pairs and frees them, so it is asked once. The meter hears of
    // the sort a pass at a time, so that Break can stop it.
    grouping_quality result(work_meter &meter);
    // The same, the sort shared out among the team.
    grouping_quality result(work_meter &meter, worker_team &team);

    bool ranks_pairs() const { return ranks_pairs_; }

    // What the discrepancy test of the observed grouping needs from the same pass, at any N: each
    // observation's sum of w_j d_ij over its own group, and half the sum of w_i w_j d_ij over the
    // ordered pairs. After the last row.
    std::vector<double> own_group_sums() const;
    double half_total() const { return total_; }

private:
    struct silhouettes {
        double others, whole; // a_i over W_g - 1 (asw) and over W_g (asww)
    };
    pair_sums distance_sums() const;
    silhouettes silhouette_widths(const pair_sums &sums) const;

    std::vector<std::uint32_t> groups_;
    std::size_t group_count_;
    std::vector<double> weights_;
    bool ranks_pairs_;
    std::size_t ranked_stretch_;
    // Per observation i and group h, the sum of w_j d_ij over j in h: j below i
    // summed at row i, then the later rows as they come. Group by group, so that
    // a row adds to the earlier observations' sums for its own group on end.
    std::vector<double> to_groups_;
    double &to_group(std::size_t i, std::size_t h) { return to_groups_[h * weights_.size() + i]; }
    double to_group(std::size_t i, std::size_t h) const { return to_groups_[h * weights_.size() + i]; }
    struct row_sums {
        double total = 0, squared = 0, squared_within = 0; // over j < i of w_j d, w_j d², and w_j d² within i's group
    };
    std::vector<row_sums> row_sums_;                 // each row's, until its second step
    double total_ = 0, squared_total_ = 0;           // sums over the pairs j < i of w_i w_j d and d²
    std::vector<double> squared_within_;             // per group, the same on d² within it
    unfilled_array<ranked_pair_of<Value>> ranked_;   // the pairs in the triangle's order: the distance's order key, i, j
};

using grouping_quality_sums = grouping_quality_sums_of<float>;

} // namespace kelvane
