#include "sequence/page_release.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kelvane {

#if defined(__linux__)
void hand_back_pages(void *data, std::size_t bytes, worker_team &team) {
    // below a few megabytes, the threads would cost more than the pages
    constexpr std::size_t least_bytes = std::size_t{8} << 20;
    if (bytes < least_bytes || team.size() < 2) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (end <= begin) return;
    const std::uintptr_t pages = (end - begin) / page, slices = std::min<std::uintptr_t>(team.size(), pages);
    team.run(slices, [&](std::size_t s) {
        const std::uintptr_t first = begin + pages * s / slices * page, last = begin + pages * (s + 1) / slices * page;
        // a refusal leaves the pages to the free that follows
        (void)madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
    });
}
#else
void hand_back_pages(void *, std::size_t, worker_team &) {}
#endif

} // namespace kelvane
