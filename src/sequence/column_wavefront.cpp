#include "sequence/column_wavefront.h"

#include <algorithm>
#include <thread>

namespace kelvane {

column_wavefront::column_wavefront(std::span<const row_block> blocks, std::size_t slots, row_adder add,
                                   std::size_t slice_columns)
    : blocks_(blocks), slice_columns_(slice_columns), slots_(slots),
      slices_(blocks.empty() ? 0 : last_slice(blocks.size() - 1) + 1), add_(std::move(add)), first_block_(slices_), progress_(std::make_unique<slice_progress[]>(slices_)),
      arrivals_(std::make_unique<std::atomic<unsigned>[]>(slots_ * slices_)) {
    for (std::size_t b = blocks_.size(); b-- > 0;)
        for (std::size_t c = 0; c <= last_slice(b); ++c) first_block_[c] = b;
    for (std::size_t k = 0; k < slots_ * slices_; ++k) arrivals_[k].store(0, std::memory_order_relaxed);
}

bool column_wavefront::second_arrival(std::size_t b, std::size_t c) {
    if (b == first_block_[c]) return true;
    std::atomic<unsigned> &arrivals = arrivals_[b % slots_ * slices_ + c];
    if (arrivals.fetch_add(1, std::memory_order_acq_rel) == 0) return false;
    // ready for the block that takes the slot next: it arrives only after this one has passed
    arrivals.store(0, std::memory_order_relaxed);
    return true;
}

void column_wavefront::computed(std::size_t b) {
    for (std::size_t c = 0; c <= last_slice(b); ++c)
        if (second_arrival(b, c)) carry(b, c);
}

void column_wavefront::carry(std::size_t b, std::size_t c) {
    const std::size_t first_column = c * slice_columns_, end_column = first_column + slice_columns_;
    for (;;) {
        for (std::size_t i = std::max(blocks_[b].first, first_column); i < blocks_[b].end; ++i)
            add_(b, i, first_column, std::min(end_column, i + 1));
        progress_[c].blocks_passed.store(b + 1, std::memory_order_release);
        // a later block reaches every slice an earlier one does
        if (++b == blocks_.size() || !second_arrival(b, c)) return;
    }
}

void column_wavefront::wait_until_added(std::size_t b) const {
    for (std::size_t c = 0; c <= last_slice(b); ++c)
        for (unsigned spins = 0; progress_[c].blocks_passed.load(std::memory_order_acquire) <= b; ++spins)
            if (spins >= 256) std::this_thread::yield();
}

} // namespace kelvane
