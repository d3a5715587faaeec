// The counts of the largest runs Stata allows (a matrix of 65,534 rows, here
// with 1,000 time points) in 64 bits, checked on the arithmetic itself rather
// than on a run of that size.
#include <gtest/gtest.h>

#include <cstdint>

#include "sequence/dissimilarity.h"
#include "sequence/pair_kernel.h"
#include "sequence/sequence_data.h"

namespace kelvane::test {
namespace {

constexpr std::uint64_t largest = 65534;
constexpr int length = 1000;
constexpr std::uint64_t beyond_int32 = std::uint64_t{1} << 31;

TEST(LargeRun, CountsAreSixtyFourBit) {
    // n(n-1) is 4,294,639,622: past 2^32 before the halving.
    EXPECT_EQ(pair_count(largest), 2147319811u);
    EXPECT_EQ(pair_count(1), 0u);
    EXPECT_EQ(pair_count(0), 0u);
    // Work over the pairs, and the state table of a run with many variables.
    EXPECT_EQ(pair_count(largest) * (length + 64), 2284748278904u);
    EXPECT_EQ(row_work(largest - 1, length), 69727112u);
    EXPECT_EQ(index_table_size(largest, length), 65534000u);
    EXPECT_GT(index_table_size(largest, 40000), beyond_int32);
}

TEST(LargeRun, DistinctPairTableIsMeasuredBeforeItIsMade) {
    EXPECT_EQ(distinct_table_bytes(largest), 17178820624u); // 16 GiB: never kept
    EXPECT_GT(distinct_table_bytes(largest), distinct_table_budget);
    EXPECT_EQ(distinct_table_bytes(2048), distinct_table_budget); // the largest table kept
    EXPECT_GT(distinct_table_bytes(2049), distinct_table_budget);
}

TEST(LargeRun, SequenceGroupsHoldEveryLane) {
    EXPECT_EQ(sequence_groups::groups_for(largest), 2048u);
    sequence_groups groups(3, 65);
    EXPECT_EQ(groups.group(2) - groups.group(0), 2 * 3 * 32);
}

} // namespace
} // namespace kelvane::test
