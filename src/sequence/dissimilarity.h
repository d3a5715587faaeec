// Dynamic Hamming dissimilarities of every pair of selected sequences, and the
// summary of them.
#pragma once

#include <cstdint>

#include "sequence/cost_matrices.h"
#include "sequence/sequence_data.h"

namespace kelvane {

struct run_summary {
    double total = 0; // in double: a float total stops growing on large runs
    float min_d = 0;
    float max_d = 0;
    std::uint64_t pairs = 0; // n(n-1)/2 for n sequences, in 64 bits

    void add(float d);
};

// The sum, in time order and in single precision, of the costs at the time
// points where the two sequences differ.
inline float pair_dissimilarity(const state_index *a, const state_index *b, const cost_matrices &costs) {
    const int states = costs.states();
    float d = 0;
    for (int t = 0; t < costs.length(); ++t)
        if (a[t] != b[t]) d += costs.at(t + 1)[static_cast<std::size_t>(b[t]) * states + a[t]];
    return d;
}

// Visits the pairs (m, n), m > n, in the order m ascending, then n ascending,
// handing each to on_pair(m, n, d) with the observation numbers.
template <typename PairSink>
void compute_dissimilarities(const sequence_data &data, const cost_matrices &costs, PairSink &&on_pair) {
    for (std::size_t i = 1; i < data.observations.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            on_pair(data.observations[i], data.observations[j],
                    pair_dissimilarity(data.sequence(i), data.sequence(j), costs));
}

// "Basic statistics: ..." for sequences of the given length.
void print_summary(const run_summary &summary, int length);

} // namespace kelvane
