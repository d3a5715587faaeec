// What this machine gives n busy threads at most: each thread runs the same
// loop of independent multiply-adds in registers, touching no memory, and the
// figure is n times one thread's time over the n threads' wall time. A
// speed-up of real work on n threads is read against it: a virtual machine's
// processors, or a processor that slows its cores as more of them are busy,
// give less than n even here.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int chains = 16;
constexpr long steps = 100'000'000;

double busy_loop(double seed) {
    double x[chains];
    for (int k = 0; k < chains; ++k) x[k] = seed + k;
    for (long s = 0; s < steps; ++s)
        for (int k = 0; k < chains; ++k) x[k] = x[k] * 0.999999 + 1e-7;
    double sum = 0;
    for (double v : x) sum += v;
    return sum;
}

double wall_seconds(unsigned threads) {
    std::vector<double> results(threads);
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> team;
        for (unsigned t = 0; t < threads; ++t) team.emplace_back([&results, t] { results[t] = busy_loop(t); });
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
        std::fprintf(stderr, "usage: kelvane-thread-ceiling N...  (prints n, seconds, speed-up over one thread)\n");
        return 2;
    }
    const double one = wall_seconds(1);
    for (int a = 1; a < argc; ++a) {
        const unsigned n = static_cast<unsigned>(std::strtoul(argv[a], nullptr, 10));
        if (n == 0) continue;
        const double seconds = n == 1 ? one : wall_seconds(n);
        std::printf("%u %.3f %.2f\n", n, seconds, n * one / seconds);
    }
}
