// Dynamic Hamming dissimilarities of every pair of selected sequences, and the
// summary of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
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
// time, in any order and on any thread: the sum, in time order and in the costs'
// precision, of the costs at the time points where the two differ. When whole sequences repeat enough, each
// row is computed against the distinct sequences only, and when few are
// distinct, every distinct pair once.
template <typename Value>
class dissimilarity_rows_of {
public:
    // Work on the distinct pairs done up front is told to the meter.
    dissimilarity_rows_of(const sequence_data &data, const cost_matrices_of<Value> &costs,
                          const row_kernel_entry_of<Value> &kernel, work_meter &meter);

    // Row i into out (row_space() values), with scratch (scratch_space() values)
    // of its own: rows may be computed side by side on several threads.
    void row_into(std::size_t i, Value *out, Value *scratch) const;
    std::size_t row_space() const { return row_space_; }
    std::size_t scratch_space() const { return scratch_space_; }

private:
    void fill_distinct_table(const std::vector<std::size_t> &first_occurrences, work_meter &meter);
    const Value *row_to_distinct(std::size_t k, Value *scratch) const;

    const sequence_data &data_;
    cost_rows_of<Value> costs_;
    row_kernel_of<Value> kernel_;
    std::vector<std::uint32_t> representative_; // per sequence its distinct number; empty: every pair computed
    std::vector<std::uint32_t> distinct_before_; // per sequence, the distinct sequences among those before it (at least 1)
    std::size_t distinct_count_ = 0;
    sequence_groups others_;                    // every sequence, or the distinct ones
    std::vector<Value> distinct_table_;         // distinct_count_ squared, when it fits its budget
    std::size_t scratch_space_ = 0;
    std::size_t row_space_ = 0;
};

using dissimilarity_rows = dissimilarity_rows_of<float>;

// Work units of one row of `pairs` pairs of sequences of the given length:
// the time points summed, and about as much again for what is done with each pair.
constexpr std::uint64_t row_work(std::uint64_t pairs, int length) {
    return pairs * (static_cast<std::uint64_t>(length < 0 ? 0 : length) + 64);
}

// Consecutive rows, the work one thread does at a time: rows first to end - 1.
struct row_block {
    std::size_t first = 0, end = 0;
};

// The pairs a block holds at most (unless one row has more): what a thread sums over a block is
// summed afresh, so blocks fixed by N alone give the same bits on any number of threads.
inline constexpr std::uint64_t pairs_per_block = std::uint64_t{1} << 16;

// The blocks of the rows of that many sequences, from row 1 on.
std::vector<row_block> row_blocks(std::size_t sequences);

// The slots of compute_dissimilarity_blocks: what a team computes ahead of the calling thread.
inline std::size_t block_slots(const worker_team &team) { return 2 * team.size(); }

// Every row of the sequences from the second on, block by block (row_blocks of
// the sequences): in_block(slot, i, row) on the thread that computes the block,
// for each of its rows in order (row[j] the dissimilarity of sequences i and j, j
// below i), and block_done(b, slot) after its last row on the same thread; then
// handed(b, slot, block) on the calling thread, blocks in order. A slot (below block_slots(team))
// holds what in_block keeps of a block until it is handed on, and is used again
// after that. The other threads compute the blocks ahead while the caller hands
// them on, as worker_team::run_in_order shares them out.
template <typename Value, typename InBlock, typename BlockDone, typename Handed>
void compute_dissimilarity_blocks(const sequence_data &data, const cost_matrices_of<Value> &costs,
                                  const row_kernel_entry_of<Value> &kernel, work_meter &meter, worker_team &team,
                                  std::span<const row_block> blocks, InBlock &&in_block, BlockDone &&block_done,
                                  Handed &&handed) {
    const dissimilarity_rows_of<Value> rows(data, costs, kernel, meter);
    const std::size_t slots = block_slots(team);
    // each slot its own row and scratch, for the block it computes
    std::vector<Value> row_space(slots * rows.row_space()), scratch_space(slots * rows.scratch_space());
    team.run_in_order(
        blocks.size(), slots,
        [&](std::size_t b, std::size_t slot) {
            Value *row = row_space.data() + slot * rows.row_space();
            Value *scratch = scratch_space.data() + slot * rows.scratch_space();
            for (std::size_t i = blocks[b].first; i < blocks[b].end; ++i) {
                rows.row_into(i, row, scratch);
                in_block(slot, i, static_cast<const Value *>(row));
            }
            block_done(b, slot);
        },
        [&](std::size_t b, std::size_t slot) { handed(b, slot, blocks[b]); });
}

} // namespace kelvane
