// A progress line on standard error, redrawn in place while the plugin stores
// the matrix: pairs done, rate, time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace kelvane::run_tool {

class progress_line {
public:
    // Shows nothing unless `enabled` (standard error is a terminal) and the run lasts.
    progress_line(std::uint64_t expected_pairs, bool enabled);

    void update(std::uint64_t pairs_done);
    // Removes the line, so that the next output starts on a clean line.
    void clear();

private:
    using clock = std::chrono::steady_clock;

    std::uint64_t expected_;
    bool enabled_;
    bool shown_ = false;
    clock::time_point start_;
    clock::time_point last_drawn_;
    clock::time_point first_update_;
    std::uint64_t pairs_at_first_update_ = 0;
    bool updated_ = false;
};

} // namespace kelvane::run_tool
