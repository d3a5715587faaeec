// Handing back the pages of an array about to be freed: only the whole pages
// within it, never a byte of the memory around it, whatever its bounds.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sequence/page_release.h"

namespace kelvane::test {
namespace {

TEST(PageRelease, LeavesEveryByteOutsideTheArray) {
    constexpr std::size_t megabyte = std::size_t{1} << 20;
    std::vector<std::uint8_t> memory(24 * megabyte, 0xAB);
    worker_team team(3);
    struct bounds {
        std::size_t from, bytes;
    };
    // unaligned at both ends, aligned at one, too small to be worth the threads
    for (const bounds b : {bounds{4097, 16 * megabyte + 3}, bounds{12288, 9 * megabyte}, bounds{100, 4 * megabyte}}) {
        SCOPED_TRACE("from " + std::to_string(b.from) + ", " + std::to_string(b.bytes) + " bytes");
        std::fill(memory.begin(), memory.end(), 0xAB);
        hand_back_pages(memory.data() + b.from, b.bytes, team);
        std::size_t changed_outside = 0;
        for (std::size_t k = 0; k < memory.size(); ++k)
            if ((k < b.from || k >= b.from + b.bytes) && memory[k] != 0xAB) ++changed_outside;
        EXPECT_EQ(changed_outside, 0u);
    }
}

} // namespace
} // namespace kelvane::test
