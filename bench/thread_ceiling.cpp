// What this machine gives n busy threads at most: each thread runs the same
// loop of multiply-adds in registers, touching no memory, and the figure is n
// times one thread's time over the n threads' wall time. Two loops: one with
// enough independent chains to keep a core's arithmetic units full, and one
// whose chains wait on their own results, leaving them half idle. Where two
// processors of a virtual machine share one core, or a processor slows its
// cores as more of them are busy, the first gains less than n; the second
// hides a shared core. A speed-up of real work on n threads is read against them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// The same multiply-adds in all, spread over that many independent chains.
constexpr long multiply_adds = 1'600'000'000;

template <int chains>
double busy_loop(double seed) {
    double x[chains];
    for (int k = 0; k < chains; ++k) x[k] = seed + k;
    for (long s = 0; s < multiply_adds / chains; ++s)
        for (int k = 0; k < chains; ++k) x[k] = x[k] * 0.999999 + 1e-7;
    double sum = 0;
    for (double v : x) sum += v;
    return sum;
}

double wall_seconds(unsigned threads, double (*loop)(double)) {
    std::vector<double> results(threads);
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> team;
        for (unsigned t = 0; t < threads; ++t) team.emplace_back([&results, t, loop] { results[t] = loop(t); });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // the results are used, so the loops are not left out
    double sum = 0;
    for (double r : results) sum += r;
    if (sum == 0) std::puts("");
    return seconds;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kelvane-thread-ceiling N...\n"
                             "  prints, for each N: N, then the seconds and the speed-up over one thread of\n"
                             "  the loop that fills a core's arithmetic, then those of the loop that waits on its results\n");
        return 2;
    }
    double (*const loops[])(double) = {busy_loop<48>, busy_loop<8>};
    double one[2];
    for (int l = 0; l < 2; ++l) one[l] = wall_seconds(1, loops[l]);
    for (int a = 1; a < argc; ++a) {
        const unsigned n = static_cast<unsigned>(std::strtoul(argv[a], nullptr, 10));
        if (n == 0) continue;
        std::printf("%u", n);
        for (int l = 0; l < 2; ++l) {
            const double seconds = n == 1 ? one[l] : wall_seconds(n, loops[l]);
            std::printf(" %.3f %.2f", seconds, n * one[l] / seconds);
        }
        std::printf("\n");
    }
}
