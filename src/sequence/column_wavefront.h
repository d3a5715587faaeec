// Rows added into per-column sums on the threads that compute them, with
// every column still taking its rows in ascending order, as one thread adding
// the rows in turn would: the same bits on any number of threads. The columns
// go in slices, and each slice passes through the blocks of rows in order:
// block b's part of slice c is added once block b is computed and block b - 1
// has passed the slice, by whichever thread sees the later of the two. So no
// thread ever waits to add, and the blocks move through the slices one behind another.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "sequence/dissimilarity.h"

namespace kelvane {

class column_wavefront {
public:
    // A slice's sums (32 KiB) and its part of a row stay in a core's nearest caches while it is added.
    static constexpr std::size_t default_slice_columns = 4096;
    // add(b, i, first, end): row i of block b into columns first to end - 1.
    using row_adder = std::function<void(std::size_t b, std::size_t i, std::size_t first, std::size_t end)>;

    // The blocks cover rows 1 on, in order, row i reaching columns 0 to i; at most `slots` blocks are
    // computed and not yet handed on at once (worker_team::run_in_order's slots).
    column_wavefront(std::span<const row_block> blocks, std::size_t slots, row_adder add,
                     std::size_t slice_columns = default_slice_columns);

    // Block b is computed, on the thread that computed it: adds its slices that the block before has
    // passed, and carries each slice added on through the later blocks already computed.
    void computed(std::size_t b);
    // Until block b has passed every slice it reaches, so that its rows can go; for the thread that hands
    // the blocks on, after computed(b).
    void wait_until_added(std::size_t b) const;

private:
    // Each slice's progress on its own cache line: the threads at neighbouring slices share none.
    struct alignas(64) slice_progress {
        std::atomic<std::size_t> blocks_passed{0};
    };

    std::size_t last_slice(std::size_t b) const { return (blocks_[b].end - 1) / slice_columns_; }
    // The second of block b's two arrivals at slice c (computed, and the block before passed) adds it.
    bool second_arrival(std::size_t b, std::size_t c);
    void carry(std::size_t b, std::size_t c);

    std::span<const row_block> blocks_;
    std::size_t slice_columns_, slots_, slices_;
    row_adder add_;
    std::vector<std::size_t> first_block_; // per slice, the first block to reach it: it has no block before
    std::unique_ptr<slice_progress[]> progress_;
    std::unique_ptr<std::atomic<unsigned>[]> arrivals_; // per slot and slice
};

} // namespace kelvane
