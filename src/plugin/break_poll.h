// Looks for Break every so much work, never per pair, and stops the run (r(1))
// once it has been pressed.
#pragma once

#include <cstdint>

#include "sequence/work_meter.h"

namespace kelvane {

class break_poll final : public work_meter {
public:
    // About 10 to 40 ms of work between polls, by the kernel and what is done with each pair.
    static constexpr std::uint64_t default_interval = std::uint64_t{1} << 27;

    explicit break_poll(std::uint64_t interval = default_interval) : interval_(interval), left_(interval) {}
    void spent(std::uint64_t units) override;

private:
    std::uint64_t interval_;
    std::uint64_t left_;
};

} // namespace kelvane
