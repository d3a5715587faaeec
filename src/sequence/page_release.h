// The pages of a large array handed back to the system by the team side by
// side just before the array is freed: the system frees an array's pages on the
// one thread that frees it, which for hundreds of megabytes is a good part of a
// run on many threads. Where the system offers no such hand-back, nothing is done.
#pragma once

#include <cstddef>
#include <span>

#include "sequence/worker_team.h"

namespace kelvane {

// The whole pages within [data, data + bytes); their contents are gone, so the array is freed next.
void hand_back_pages(void *data, std::size_t bytes, worker_team &team);

template <typename T>
void hand_back_pages(std::span<T> array, worker_team &team) {
    hand_back_pages(static_cast<void *>(array.data()), array.size_bytes(), team);
}

} // namespace kelvane
