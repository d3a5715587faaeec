// The quality of a grouping and the discrepancy test on generated distances:
// points around 5 centres in the plane, d their L1 distance as a float, rows
// made as the pair loop gives them. Times the sums alone (the rows' own cost
// measured apart and taken off), then the ranked indices where the pairs fit
// the default budget, then the permutations.
//   kelvane-quality-bench [--streamed N] [--ranked N,N...] [--permuted N] [--permutations R]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "sequence/discrepancy_analysis.h"
#include "sequence/dissimilarity.h"
#include "sequence/grouping_quality.h"
#include "sequence/random_draws.h"

namespace {

using namespace kelvane;
using clock_type = std::chrono::steady_clock;

constexpr std::size_t group_count = 5;

struct generated {
    std::vector<float> x, y;
    std::vector<std::uint32_t> groups;
    std::vector<double> weights;
};

double unit(splitmix64 &random) { return static_cast<double>(random.next() >> 11) * 0x1p-53; }

// Each point near its group's centre, the groups overlapping a little; weights in [0.5, 2).
generated generate(std::size_t n) {
    splitmix64 random(0x717561ULL ^ n);
    generated g;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t group = static_cast<std::uint32_t>(uniform_below(random, group_count));
        g.groups.push_back(group);
        g.x.push_back(static_cast<float>(3.0 * group + 4 * unit(random)));
        g.y.push_back(static_cast<float>((group % 2) * 2.0 + 4 * unit(random)));
        g.weights.push_back(0.5 + 1.5 * unit(random));
    }
    return g;
}

// Row i of the pairs, as compute_dissimilarities hands it on.
template <typename Sink>
void for_each_row(const generated &g, Sink &&sink) {
    std::vector<float> row(g.x.size());
    for (std::size_t i = 1; i < g.x.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) row[j] = std::fabs(g.x[i] - g.x[j]) + std::fabs(g.y[i] - g.y[j]);
        sink(i, row.data());
    }
}

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void print_optional(const char *name, const std::optional<double> &value) {
    if (value) std::printf(" %s %.6f", name, *value);
    else std::printf(" %s missing", name);
}

void streamed_and_ranked(std::size_t n) {
    const generated g = generate(n);
    const bool ranked = pairs_ranked_within(n, default_ranked_pairs_budget);
    auto start = clock_type::now();
    // the rows alone, each one's stores kept by telling the compiler that its memory is read
    for_each_row(g, [](std::size_t, const float *row) { asm volatile("" : : "g"(row) : "memory"); });
    const double rows_only = seconds_since(start);

    start = clock_type::now();
    grouping_quality_sums sums(g.groups, group_count, g.weights, default_ranked_pairs_budget);
    for_each_row(g, [&](std::size_t i, const float *row) { sums.add_row(i, row); });
    const double with_sums = seconds_since(start);
    start = clock_type::now();
    kelvane::unmetered_work meter;
    const grouping_quality q = sums.result(meter);
    const double result = seconds_since(start);

    const double mib = (static_cast<double>(n) * group_count * 8 +
                        (ranked ? static_cast<double>(pair_count(n)) * ranked_pair_bytes : 0)) /
                       (1 << 20);
    std::printf("| %zu | %s | %.2f | %.2f | %.2f | %.0f |", n, ranked ? "exact" : "missing (beyond 1 GiB)",
                rows_only, with_sums - rows_only, result, mib);
    std::printf(" asw %.6f ch %.4f r2 %.6f pbc %.6f", q.asw, q.ch, q.r2, q.pbc);
    print_optional("hg", q.hg);
    print_optional("hc", q.hc);
    std::printf("\n");
}

void permuted(std::size_t n, std::size_t permutations) {
    const generated g = generate(n);
    std::optional<pair_triangle> pairs = pair_triangle::within_budget(n, default_triangle_budget);
    if (!pairs) {
        std::printf("| %zu | %zu | beyond the budget (at most %llu observations) |\n", n, permutations,
                    static_cast<unsigned long long>(pair_triangle::largest_within(default_triangle_budget)));
        return;
    }
    grouping_quality_sums sums(g.groups, group_count, g.weights, 0);
    for_each_row(g, [&](std::size_t i, const float *row) {
        pairs->add_row(i, row);
        sums.add_row(i, row);
    });
    const auto start = clock_type::now();
    kelvane::unmetered_work meter;
    kelvane::worker_team one_core(1);
    const discrepancy_result r =
        test_discrepancy(*pairs, g.groups, group_count, g.weights, sums.half_total(), {permutations, 7}, meter,
                         one_core);
    const double elapsed = seconds_since(start);
    std::printf("| %zu | %zu | %.2f | %.0f | F %.3f (p %.4f) Fbf %.3f (p %.4f) Levene %.3f (p %.4f)\n", n,
                permutations, elapsed, static_cast<double>(pair_triangle::bytes(n)) / (1 << 20), r.pseudo_f.value,
                r.pseudo_f.p_value.value_or(-1), r.pseudo_fbf.value, r.pseudo_fbf.p_value.value_or(-1),
                r.levene.value, r.levene.p_value.value_or(-1));
}

std::vector<std::size_t> numbers(const char *text) {
    std::vector<std::size_t> list;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) list.push_back(std::stoul(item));
    return list;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::size_t> streamed = {50000}, ranked = {10000, 16384}, permuted_n = {5000};
    std::size_t permutations = 1000;
    for (int a = 1; a + 1 < argc; a += 2) {
        if (!std::strcmp(argv[a], "--streamed")) streamed = numbers(argv[a + 1]);
        else if (!std::strcmp(argv[a], "--ranked")) ranked = numbers(argv[a + 1]);
        else if (!std::strcmp(argv[a], "--permuted")) permuted_n = numbers(argv[a + 1]);
        else if (!std::strcmp(argv[a], "--permutations")) permutations = std::stoul(argv[a + 1]);
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[a]);
            return 2;
        }
    }
    std::printf("Grouping into %zu groups: seconds of the rows alone, of the sums on top, of the indices "
                "after the last row (the ranking's sort among them), MiB kept\n",
                group_count);
    std::printf("| N | hg, hgsd, hc | rows | sums | indices | MiB |\n|---|---|---|---|---|---|\n");
    for (std::size_t n : streamed) streamed_and_ranked(n);
    for (std::size_t n : ranked) streamed_and_ranked(n);
    std::printf("\nDiscrepancy test (R labellings, the observed one among them): seconds, MiB of pairs\n");
    std::printf("| N | R | seconds | MiB | statistics |\n|---|---|---|---|---|\n");
    for (std::size_t n : permuted_n) permuted(n, permutations);
    return 0;
}
