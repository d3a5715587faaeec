// The sample's centre from the pairs as they are computed, in O(N) memory:
// each sequence's weighted sum of dissimilarities S_i, then its distance to
// the centre, the medoid and the discrepancy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kelvane {

struct centre_result {
    std::vector<double> distances; // dc_i = S_i / W - s², per sequence
    std::size_t medoid = 0;        // the smallest S_i, the first on ties; meaningless without sequences
    double discrepancy = 0;        // s² = sum of w_i S_i / (2 W²)
};

// Sums in double precision in a fixed order: S_i first over j below i, then
// over the later rows as they come, so every platform gives the same bits.
class centre_sums {
public:
    explicit centre_sums(const std::vector<double> &weights) : weights_(weights), sums_(weights.size(), 0.0) {}

    // The part of row i's sums that is the row's alone, S_i over j below i: on any thread, in any order.
    template <typename Value>
    double own_sum(std::size_t i, const Value *d) const {
        const double *weights = weights_.data();
        double own = 0;
        for (std::size_t j = 0; j < i; ++j) own += weights[j] * static_cast<double>(d[j]);
        return own;
    }
    // The row of sequence i: d[j] = d_ij for j below i, rows in ascending order, with its own_sum.
    template <typename Value>
    void add_row(std::size_t i, const Value *d, double own) { add_row_to_columns(i, d, own, 0, i + 1); }
    // Row i's part in S_first to S_end-1 (end at most i + 1), each S_j taking its rows in ascending order:
    // the columns of a row may be added on any thread, a slice at a time.
    template <typename Value>
    void add_row_to_columns(std::size_t i, const Value *d, double own, std::size_t first, std::size_t end) {
        double *sums = sums_.data();
        const double weight_i = weights_[i];
        const std::size_t earlier_end = std::min(end, i);
        for (std::size_t j = first; j < earlier_end; ++j) sums[j] += weight_i * static_cast<double>(d[j]);
        if (end > i) sums[i] += own; // nothing has reached S_i before its own row
    }
    template <typename Value>
    void add_row(std::size_t i, const Value *d) { add_row(i, d, own_sum(i, d)); }
    centre_result result() const;

private:
    const std::vector<double> &weights_;
    std::vector<double> sums_;
};

} // namespace kelvane
