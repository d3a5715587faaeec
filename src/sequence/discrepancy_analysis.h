// Whether a grouping explains the dissimilarities: the pseudo-F, pseudo-R²,
// pseudo-Fbf, Bartlett's and Levene's statistics of the groups' discrepancies,
// each with a p-value from permutations of the group labels among the
// observations, the weights staying with the observations. The observed
// statistics come from the sums of one pass at any N; every permutation reads
// every pair again, so with permutations the pairs are held in memory, 4 bytes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sequence/grouping_quality.h"
#include "sequence/unfilled_array.h"
#include "sequence/work_meter.h"
#include "sequence/worker_team.h"

namespace kelvane {

constexpr std::uint64_t default_triangle_budget = std::uint64_t{1} << 30; // 1 GiB: N up to 23,170

// The dissimilarities of every pair as the pair loop gives them: row i (from
// 1 on) holds d(i, j) for j below i, from element i (i - 1) / 2 on; floats, or
// doubles with `double` (twice the bytes).
template <typename Value>
class pair_triangle_of {
public:
    static std::uint64_t bytes(std::uint64_t observations);
    // The most observations whose pairs fit the budget; by default, the most the permutations take.
    static std::uint64_t largest_within(std::uint64_t budget_bytes = default_triangle_budget);
    // None when the pairs of that many observations need more than the budget.
    static std::optional<pair_triangle_of> within_budget(std::size_t observations, std::uint64_t budget_bytes);

    explicit pair_triangle_of(std::size_t observations);

    void add_row(std::size_t i, const Value *row);
    const Value *row(std::size_t i) const { return pairs_.data() + i * (i - 1) / 2; }
    std::size_t observations() const { return observations_; }
    // Frees the pairs, their pages handed back by the team first.
    void release(worker_team &team);

private:
    std::size_t observations_;
    unfilled_array<Value> pairs_; // filled row by row by the threads that compute the rows
};

using pair_triangle = pair_triangle_of<float>;

// How a labelling sweep adds its lanes: plain code, or eight lanes to a pair of AVX2 registers;
// the same operations in the same order either way.
enum class sweep_kernel { portable, avx2 };
sweep_kernel fastest_sweep_kernel();

// Several labellings' sums of w_j d_ij over j in i's own group from one sweep of
// the pairs for them all. Labels and sums are interleaved, observation-major,
// in octets of lanes; the pairs are taken in tiles, row block by row block, so
// that each tile read from memory serves every lane while the lanes' sums stay in cache. Each lane's sums get their terms in the order of a sweep
// of its own (that of grouping_quality_sums): j below i at row i, then the later rows.
class labelling_sweep {
public:
    static constexpr std::size_t octet = 8;
    // A tile's columns of one octet (12 KiB) stay in the nearest cache while its rows pass.
    static constexpr std::size_t row_tile = 512, column_tile = 128;

    // Every lane labelled 0 until told otherwise; the lanes rounded up to whole octets.
    labelling_sweep(std::size_t observations, std::size_t lanes);

    void set_labels(std::size_t lane, std::span<const std::uint32_t> labels);
    std::size_t row_blocks() const { return (observations_ + row_tile - 1) / row_tile; }
    // The tiles of a row block are its rows against the columns before them, column_tile at a time.
    std::size_t column_tiles(std::size_t block) const;
    std::uint64_t pairs_in_tile(std::size_t block, std::size_t column) const;
    // Every tile once, in order: row block by row block, each's tiles from column 0 on.
    template <typename Value>
    void sum_tile(const pair_triangle_of<Value> &pairs, const double *weights, std::size_t block, std::size_t column,
                  sweep_kernel kernel);

    // Lane b's label and sum of observation i at [i * stride()].
    std::size_t stride() const { return octet; }
    const std::uint32_t *labels(std::size_t lane) const { return labels_.data() + label_start_ + at(lane, 0); }
    const double *own(std::size_t lane) const { return own_.data() + own_start_ + at(lane, 0); }

private:
    // Octet-major: each octet's lanes of observation 0, 1, ..., so that a sweep of one octet reads on.
    std::size_t at(std::size_t lane, std::size_t i) const {
        return (lane / octet * observations_ + i) * octet + lane % octet;
    }
    static constexpr std::size_t cache_line = 64;
    // Where a whole cache line begins, so that an observation's octet of sums is one line.
    template <typename T>
    static std::size_t aligned_start(const T *data);

    std::size_t observations_, width_;
    std::vector<std::uint32_t> labels_;
    std::vector<double> own_;
    std::size_t label_start_, own_start_;
};

struct discrepancy_settings {
    std::size_t permutations = 0; // R, the observed labels among them; 0: no p-values
    std::uint64_t seed = 1;
};

struct tested_statistic {
    double value = 0;
    std::optional<double> p_value; // #{t_r >= t_0} / R; none without permutations, NaN where t_0 is
};

struct group_discrepancy {
    std::size_t observations = 0;
    double weight = 0;      // W_g
    double discrepancy = 0; // s²_g = SS_g / W_g
};

struct discrepancy_result {
    tested_statistic pseudo_f, pseudo_fbf, pseudo_r2, bartlett, levene;
    std::vector<group_discrepancy> groups;
};

// The observed statistics without p-values, from what one pass of the pairs gives (grouping_quality_sums'
// own_group_sums and half_total), with no pairs kept: the same bits as test_discrepancy's observed values.
discrepancy_result observed_discrepancy(std::span<const double> own_group_sums, std::span<const std::uint32_t> groups,
                                        std::size_t group_count, std::span<const double> weights, double half_total);

// Groups are 0..group_count - 1, one per observation of the triangle, and every weight is at least 0;
// half_total is grouping_quality_sums' of the same pass. The meter hears of each pass over the pairs
// before it is made, so that Break can stop a long test; the team makes a pass each side by side,
// with the results of one pass after another.
template <typename Value>
discrepancy_result test_discrepancy(const pair_triangle_of<Value> &pairs, std::span<const std::uint32_t> groups,
                                    std::size_t group_count, std::span<const double> weights, double half_total,
                                    const discrepancy_settings &settings, work_meter &meter, worker_team &team);

// A grouping of the selection with its quality and its test, as a run keeps them for the Results
// window and the page.
struct grouping_analysis {
    std::vector<double> values;        // the distinct groups as read, ascending
    std::vector<std::uint32_t> groups; // each sequence's group: its value's place in `values`
    grouping_quality quality;
    discrepancy_result test;
    std::size_t permutations = 0;      // the R of the p-values; 0: none
    std::uint64_t most_ranked = largest_ranked_observations(); // the most sequences hg, hgsd and hc are given for
};

} // namespace kelvane
