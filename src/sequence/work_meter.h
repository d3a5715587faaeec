// Told how much work a long phase has done, so that the caller can look for an
// interruption between pieces of it: the phases stay free of host calls, and a
// meter that finds the run interrupted stops it by throwing.
#pragma once

#include <cstdint>

namespace kelvane {

// A unit is about the work of one time point of one pair in the pair kernels;
// other work counts by what it costs beside that.
constexpr std::uint64_t units_per_host_read = 64;
constexpr std::uint64_t units_per_transition = 16;
// One member's distance weighed into a PAM candidate's cost: a double sum in member order.
constexpr std::uint64_t units_per_medoid_step = 8;
// One observation's cluster read against another partition's: its nearest medoid and a cell of the table.
constexpr std::uint64_t units_per_partition_step = 8;

class work_meter {
public:
    virtual void spent(std::uint64_t units) = 0;

protected:
    ~work_meter() = default;
};

// For work no one interrupts: unit tests and benchmarks.
class unmetered_work final : public work_meter {
public:
    void spent(std::uint64_t) override {}
};

} // namespace kelvane
