// Dynamic Hamming dissimilarities of every pair of selected sequences, and the
// summary of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "sequence/cost_matrices.h"
#include "sequence/pair_kernel.h"
#include "sequence/sequence_data.h"
#include "sequence/work_meter.h"
#include "sequence/worker_team.h"

namespace kelvane {

// The pairs of that many sequences, n(n-1)/2, in 64 bits: n(n-1) passes 2^31 from n = 46,342 on.
constexpr std::uint64_t pair_count(std::uint64_t sequences) {
    return sequences < 2 ? 0 : sequences * (sequences - 1) / 2;
}

// The table of every distinct pair, distinct squared floats, is kept only within this budget.
constexpr std::uint64_t distinct_table_budget = std::uint64_t{16} << 20;
constexpr std::uint64_t distinct_table_bytes(std::uint64_t distinct) { return distinct * distinct * sizeof(float); }

struct run_summary {
    double total = 0; // in double: a float total stops growing on large runs
    float min_d = 0;
    float max_d = 0;
    std::uint64_t pairs = 0; // as visited: pair_count of the sequences once every row is done

    void add(float d) {
        total += d;
        if (pairs == 0 || d > max_d) max_d = d;
        if (pairs == 0 || d < min_d) min_d = d;
        ++pairs;
    }
};

// The dissimilarities of each sequence to the sequences before it, a row at a
// time: the sum, in time order and in single precision, of the costs at the
// time points where the two differ. When whole sequences repeat enough, each
// row is computed against the distinct sequences only, and when few are
// distinct, every distinct pair once.
class dissimilarity_rows {
public:
    // Work on the distinct pairs done up front is told to the meter.
    dissimilarity_rows(const sequence_data &data, const cost_matrices &costs, const row_kernel_entry &kernel,
                       work_meter &meter);

    // The row of sequence 1, then 2, ...: element j is the dissimilarity to sequence j, j below the row's.
    const float *next_row();

    // Row i into out (row_space() floats), with scratch (scratch_space() floats)
    // of its own: rows may be computed side by side on several threads.
    void row_into(std::size_t i, float *out, float *scratch) const;
    std::size_t row_space() const { return row_.size(); }
    std::size_t scratch_space() const { return scratch_.size(); }

private:
    void fill_distinct_table(const std::vector<std::size_t> &first_occurrences, work_meter &meter);
    const float *row_to_distinct(std::size_t k, float *scratch) const;

    const sequence_data &data_;
    cost_rows costs_;
    row_kernel kernel_;
    std::vector<std::uint32_t> representative_; // per sequence its distinct number; empty: every pair computed
    std::vector<std::uint32_t> distinct_before_; // per sequence, the distinct sequences among those before it (at least 1)
    std::size_t distinct_count_ = 0;
    sequence_groups others_;                    // every sequence, or the distinct ones
    std::vector<float> distinct_table_;         // distinct_count_ squared, when it fits its budget
    std::vector<float> scratch_;
    std::vector<float> row_;
    std::size_t next_ = 1;
};

// Work units of one row of `pairs` pairs of sequences of the given length:
// the time points summed, and about as much again for what is done with each pair.
constexpr std::uint64_t row_work(std::uint64_t pairs, int length) {
    return pairs * (static_cast<std::uint64_t>(length < 0 ? 0 : length) + 64);
}

// The rows a block holds when the team computes blocks of rows ahead of the
// caller: enough for every thread to take a few, and a few million pairs.
std::size_t rows_per_block(std::size_t sequences, std::size_t threads);

// Visits the rows of the sequences from the second on, in order: on_row(i, row)
// with row[j] the dissimilarity of sequences i and j, j below i. Rows, and the
// pairs in a row, come in the order of the observation numbers, on the calling
// thread; the meter hears of each row before it is handed on. With a team of
// more than one, the other threads compute the next block of rows while the
// caller hands on this one; each row has the same bits as on one thread.
template <typename RowSink>
void compute_dissimilarities(const sequence_data &data, const cost_matrices &costs, const row_kernel_entry &kernel,
                             work_meter &meter, worker_team &team, RowSink &&on_row) {
    dissimilarity_rows rows(data, costs, kernel, meter);
    const std::size_t count = data.observations.size();
    if (count < 2) return;
    if (team.size() == 1) {
        for (std::size_t i = 1; i < count; ++i) {
            meter.spent(row_work(i, data.length));
            on_row(i, rows.next_row());
        }
        return;
    }
    const std::size_t block = rows_per_block(count, team.size());
    const std::size_t row_space = rows.row_space(), scratch_space = rows.scratch_space();
    // two blocks of rows: the one handed on and the one being computed
    std::vector<float> handed(block * row_space), ahead(block * row_space), scratch(block * scratch_space);
    const auto compute = [&](std::size_t first, std::vector<float> &into) {
        return [&rows, &into, &scratch, first, row_space, scratch_space](std::size_t r) {
            rows.row_into(first + r, into.data() + r * row_space, scratch.data() + r * scratch_space);
        };
    };
    const auto rows_from = [&](std::size_t first) { return std::min(block, count - first); };
    team.run(rows_from(1), compute(1, handed));
    for (std::size_t first = 1; first < count; first += block) {
        std::optional<worker_team::task> next;
        if (first + block < count) next.emplace(team.start(rows_from(first + block), compute(first + block, ahead)));
        for (std::size_t r = 0; r < rows_from(first); ++r) {
            meter.spent(row_work(first + r, data.length));
            on_row(first + r, handed.data() + r * row_space);
        }
        if (next) next->finish();
        handed.swap(ahead);
    }
}

} // namespace kelvane
