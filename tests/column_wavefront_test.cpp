#include "sequence/column_wavefront.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sequence/worker_team.h"

namespace kelvane {
namespace {

// Blocks of consecutive rows from row 1 on, of the given sizes in turn, up to `rows` rows in all.
std::vector<row_block> blocks_of(std::size_t rows, std::initializer_list<std::size_t> sizes) {
    std::vector<row_block> blocks;
    for (std::size_t first = 1, k = 0; first < rows; ++k) {
        const std::size_t end = std::min(rows, first + *(sizes.begin() + k % sizes.size()));
        blocks.push_back({first, end});
        first = end;
    }
    return blocks;
}

// The rows each column received, in the order it received them, with every block computed and handed
// on as the pair loop does: computed on any thread of the team, handed on by the caller in order.
std::vector<std::vector<std::size_t>> rows_received(const std::vector<row_block> &blocks, std::size_t columns,
                                                    std::size_t slice_columns, std::size_t threads) {
    std::vector<std::vector<std::size_t>> received(columns);
    worker_team team(threads);
    const std::size_t slots = 2 * team.size();
    column_wavefront wavefront(
        blocks, slots,
        [&](std::size_t b, std::size_t i, std::size_t first, std::size_t end) {
            EXPECT_GE(i, blocks[b].first);
            EXPECT_LT(i, blocks[b].end);
            for (std::size_t j = first; j < end; ++j) received[j].push_back(i);
        },
        slice_columns);
    team.run_in_order(
        blocks.size(), slots,
        [&](std::size_t b, std::size_t) {
            // blocks finishing out of order, as uneven work makes them
            if (b % 3 == 1) std::this_thread::yield();
            wavefront.computed(b);
        },
        [&](std::size_t b, std::size_t) { wavefront.wait_until_added(b); });
    return received;
}

// Column j takes row j itself (its own part) and every later row, once each, in ascending order, on
// any number of threads: slices of one column and of several, blocks of one row and of many,
// slices that begin inside a block and at its edge.
TEST(ColumnWavefront, EveryColumnTakesItsRowsOnceInAscendingOrder) {
    struct layout {
        std::size_t rows, slice_columns;
        std::vector<row_block> blocks;
    };
    const std::vector<layout> layouts = {
        {2, 1, blocks_of(2, {1})},          {9, 1, blocks_of(9, {1})},          {40, 7, blocks_of(40, {3})},
        {40, 4, blocks_of(40, {4})},        {100, 3, blocks_of(100, {1, 5, 2})}, {300, 16, blocks_of(300, {9, 1})},
        {257, 256, blocks_of(257, {50})},   {600, 64, blocks_of(600, {200})},
    };
    for (const layout &l : layouts)
        for (std::size_t threads : {1u, 2u, 5u, 16u}) {
            const auto received = rows_received(l.blocks, l.rows, l.slice_columns, threads);
            for (std::size_t j = 0; j < l.rows; ++j) {
                std::vector<std::size_t> expected;
                for (std::size_t i = std::max<std::size_t>(j, 1); i < l.rows; ++i) expected.push_back(i);
                ASSERT_EQ(received[j], expected) << l.rows << " rows, slices of " << l.slice_columns << ", "
                                                 << threads << " threads, column " << j;
            }
        }
}

} // namespace
} // namespace kelvane
