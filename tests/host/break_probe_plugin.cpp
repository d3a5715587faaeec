// A module that only exercises the host's Break: stata_call("poll"|"store", "N")
// polls, or stores into matrix D, N times, and stops with r(1) at the first time
// the host says Break, showing "stopped at K flag F" (F: the table's break flag).
// With no count (N not a number) it shows "polling\n" and polls until Break.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_table.h"

namespace {
kelvane::host_table *host = nullptr;

int stop_at(long step) {
    char text[64];
    std::snprintf(text, sizeof text, "stopped at %ld flag %d", step, *host->break_flag);
    host->display(text);
    return 1;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int pginit(kelvane::host_table *table) {
    host = table;
    return kelvane::host_interface_version;
}

extern "C" __attribute__((visibility("default"))) int stata_call(int argc, char *argv[]) {
    if (argc < 2 || host->poll == nullptr || host->break_flag == nullptr) return 198;
    const bool polling = std::strcmp(argv[0], "poll") == 0;
    char *end = nullptr;
    const long count = std::strtol(argv[1], &end, 10);
    const bool until_break = end == argv[1];
    char polling_text[] = "polling\n";
    if (until_break) host->display(polling_text);
    char matrix[] = "D";
    for (long k = 1; until_break || k <= count; ++k) {
        if (polling) {
            if (host->poll() != 0) return stop_at(k);
        } else {
            if (int code = host->matrix_store(matrix, 2, 1, static_cast<double>(k)); code != 0) return code;
            if (*host->break_flag != 0) return stop_at(k);
        }
    }
    return 0;
}
