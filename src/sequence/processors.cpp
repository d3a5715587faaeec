// How many processors this process may use, asked of the operating system.
#include "sequence/worker_team.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <sys/sysctl.h>
#include <sys/types.h>
#elif defined(__linux__)
#include <sched.h>

#include <fstream>
#include <sstream>
#include <string>
#endif

#include <thread>

namespace kelvane {

namespace {

#if defined(__linux__)
// The processors a control group's quota allows ("max" or "quota period" in
// cgroup v2's cpu.max), rounded up; 0 where no quota is set or it cannot be read.
std::size_t cgroup_quota_processors() {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    std::size_t least = 0;
    while (std::getline(groups, line)) {
        if (line.rfind("0::", 0) != 0) continue;
        std::string path = line.substr(3);
        // the group and each group above it may set a quota: the smallest binds
        for (;;) {
            std::ifstream limit("/sys/fs/cgroup" + path + "/cpu.max");
            std::string quota;
            long long period = 0;
            if (limit >> quota >> period && quota != "max" && period > 0) {
                const long long allowed = std::stoll(quota);
                if (allowed > 0) {
                    const auto processors = static_cast<std::size_t>((allowed + period - 1) / period);
                    if (least == 0 || processors < least) least = processors;
                }
            }
            if (path.empty() || path == "/") break;
            const std::size_t slash = path.find_last_of('/');
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
    return least;
}

std::size_t system_processors() {
    std::size_t processors = 0;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) processors = static_cast<std::size_t>(CPU_COUNT(&mask));
    if (processors == 0) processors = std::thread::hardware_concurrency();
    try {
        const std::size_t quota = cgroup_quota_processors();
        if (quota != 0 && quota < processors) processors = quota;
    } catch (...) {
        // an unreadable quota leaves the affinity's count
    }
    return processors;
}
#elif defined(_WIN32)
// The process's affinity lies within its processor group, where its threads run.
std::size_t system_processors() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 1;
    std::size_t processors = 0;
    for (; process_mask != 0; process_mask &= process_mask - 1) ++processors;
    return processors;
}
#elif defined(__APPLE__)
std::size_t system_processors() {
    int active = 0;
    std::size_t size = sizeof active;
    if (sysctlbyname("hw.activecpu", &active, &size, nullptr, 0) == 0 && active > 0)
        return static_cast<std::size_t>(active);
    return std::thread::hardware_concurrency();
}
#else
std::size_t system_processors() { return std::thread::hardware_concurrency(); }
#endif

} // namespace

std::size_t processors_available() {
    const std::size_t processors = system_processors();
    return processors == 0 ? 1 : processors;
}

} // namespace kelvane
