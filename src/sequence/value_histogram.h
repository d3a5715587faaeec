// The dissimilarities counted in fine bins as the pair loop gives them, for
// the report's distribution: O(1) memory, one multiply and one increment a value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sequence/normalisation.h"

namespace kelvane {

class value_histogram {
public:
    static constexpr std::size_t fine_bins = 4096;

    // Bins over [0, bound]; a value beyond it goes to the edge bin.
    explicit value_histogram(double bound);

    // A double (with `double`) is binned as its float: the bins are far wider than either's rounding.
    template <typename Value>
    void add(Value d) { ++counts_[bin_of(static_cast<float>(d))]; }
    // The bins of a chunk first (a loop the compiler vectorises), then the increments into
    // two sets of counters, alternately, so that equal values in a row do not wait on each other.
    template <typename Value>
    void add_row(const Value *d, std::size_t count) {
        constexpr std::size_t chunk = 256;
        std::uint16_t bins[chunk];
        std::uint64_t *even = counts_.data(), *odd = even + fine_bins;
        for (std::size_t start = 0; start < count; start += chunk) {
            const std::size_t size = count - start < chunk ? count - start : chunk;
            for (std::size_t k = 0; k < size; ++k) bins[k] = bin_of(static_cast<float>(d[start + k]));
            std::size_t k = 0;
            for (; k + 1 < size; k += 2) {
                ++even[bins[k]];
                ++odd[bins[k + 1]];
            }
            if (k < size) ++even[bins[k]];
        }
    }

    // Another histogram's counts, over the same bins, added to these.
    void add_counts(const value_histogram &other) {
        for (std::size_t k = 0; k < counts_.size(); ++k) counts_[k] += other.counts_[k];
    }
    void clear() { std::fill(counts_.begin(), counts_.end(), 0); }

    double bound() const { return bound_; }
    double bin_width() const { return bound_ / static_cast<double>(fine_bins); }
    // The count of each fine bin.
    std::vector<std::uint64_t> counts() const;

    // The fine bin a value is counted in. In single precision, as the values are, and
    // without branches: below 0 to the first bin, beyond the bound (or not a number) to the last.
    std::uint16_t bin_of(float d) const {
        float position = d * per_unit_;
        position = position < last_bin ? position : last_bin;
        position = position > 0 ? position : 0;
        return static_cast<std::uint16_t>(static_cast<int>(position));
    }

private:
    static constexpr float last_bin = static_cast<float>(fine_bins - 1);

    double bound_;
    float per_unit_;
    std::vector<std::uint64_t> counts_; // two sets of fine_bins
};

// The largest value a run's dissimilarities can take on its scale: M, 1, or M / T.
template <typename Value>
double largest_value_on_scale(const normalisation_scale_of<Value> &scale, const cost_matrices_of<Value> &costs);

} // namespace kelvane
