// Dynamic Hamming dissimilarities of every pair of selected sequences, and the
// summary of them.
#pragma once

#include <cstdint>
#include <vector>

#include "sequence/cost_matrices.h"
#include "sequence/pair_kernel.h"
#include "sequence/sequence_data.h"
#include "sequence/work_meter.h"

namespace kelvane {

// The pairs of that many sequences, n(n-1)/2, in 64 bits: n(n-1) passes 2^31 from n = 46,342 on.
constexpr std::uint64_t pair_count(std::uint64_t sequences) {
    return sequences < 2 ? 0 : sequences * (sequences - 1) / 2;
}

// The table of every distinct pair, distinct squared values, is kept only within this budget.
constexpr std::uint64_t distinct_table_budget = std::uint64_t{16} << 20;
template <typename Value = float>
constexpr std::uint64_t distinct_table_bytes(std::uint64_t distinct) { return distinct * distinct * sizeof(Value); }

struct run_summary {
    double total = 0; // in double: a float total stops growing on large runs
    double min_d = 0; // a single-precision run's values are floats, held exactly
    double max_d = 0;
    std::uint64_t pairs = 0; // as visited: pair_count of the sequences once every row is done

    void add(double d) {
        total += d;
        if (pairs == 0 || d > max_d) max_d = d;
        if (pairs == 0 || d < min_d) min_d = d;
        ++pairs;
    }
};

// The dissimilarities of each sequence to the sequences before it, a row at a
// time: the sum, in time order and in the costs' precision, of the costs at the
// time points where the two differ. When whole sequences repeat enough, each
// row is computed against the distinct sequences only, and when few are
// distinct, every distinct pair once.
template <typename Value>
class dissimilarity_rows_of {
public:
    // Work on the distinct pairs done up front is told to the meter.
    dissimilarity_rows_of(const sequence_data &data, const cost_matrices_of<Value> &costs,
                          const row_kernel_entry_of<Value> &kernel, work_meter &meter);

    // The row of sequence 1, then 2, ...: element j is the dissimilarity to sequence j, j below the row's.
    const Value *next_row();

private:
    void fill_distinct_table(const std::vector<std::size_t> &first_occurrences, work_meter &meter);
    const Value *row_to_distinct(std::size_t k);

    const sequence_data &data_;
    cost_rows_of<Value> costs_;
    row_kernel_of<Value> kernel_;
    std::vector<std::uint32_t> representative_; // per sequence its distinct number; empty: every pair computed
    std::size_t distinct_count_ = 0;
    std::size_t distinct_seen_ = 1;             // distinct sequences among those before the next row
    sequence_groups others_;                    // every sequence, or the distinct ones
    std::vector<Value> distinct_table_;         // distinct_count_ squared, when it fits its budget
    std::vector<Value> scratch_;
    std::vector<Value> row_;
    std::size_t next_ = 1;
};

using dissimilarity_rows = dissimilarity_rows_of<float>;

// Work units of one row of `pairs` pairs of sequences of the given length:
// the time points summed, and about as much again for what is done with each pair.
constexpr std::uint64_t row_work(std::uint64_t pairs, int length) {
    return pairs * (static_cast<std::uint64_t>(length < 0 ? 0 : length) + 64);
}

// Visits the rows of the sequences from the second on, in order: on_row(i, row)
// with row[j] the dissimilarity of sequences i and j, j below i. Rows, and the
// pairs in a row, come in the order of the observation numbers; the meter hears
// of each row before it is computed.
template <typename Value, typename RowSink>
void compute_dissimilarities(const sequence_data &data, const cost_matrices_of<Value> &costs,
                             const row_kernel_entry_of<Value> &kernel, work_meter &meter, RowSink &&on_row) {
    dissimilarity_rows_of<Value> rows(data, costs, kernel, meter);
    for (std::size_t i = 1; i < data.observations.size(); ++i) {
        meter.spent(row_work(i, data.length));
        on_row(i, rows.next_row());
    }
}

} // namespace kelvane
