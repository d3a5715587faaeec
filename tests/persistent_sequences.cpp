#include "persistent_sequences.h"

#include <cmath>
#include <numbers>

namespace kelvane::test {

double draws::normal() {
    const double radius = std::sqrt(-2 * std::log(1 - uniform()));
    return radius * std::cos(2 * std::numbers::pi * uniform());
}

int draws::pick(std::span<const double> weights) {
    double total = 0;
    for (double w : weights) total += w;
    double point = uniform() * total;
    for (std::size_t s = 0; s < weights.size(); ++s)
        if ((point -= weights[s]) < 0) return static_cast<int>(s) + 1;
    return static_cast<int>(weights.size()); // the point at the total, by rounding
}

persistent_chain even_chain(int states, double leave) {
    return {[states](draws &draw) { return draw.between(1, states); },
            [leave](int, int) { return leave; },
            [states](draws &draw, int, int) { return draw.between(1, states); }};
}

std::vector<int> persistent_sequence(draws &draw, const persistent_chain &chain, int length) {
    std::vector<int> states;
    int current = chain.first(draw);
    for (int t = 1; t <= length; ++t) {
        states.push_back(current);
        if (draw.uniform() < chain.leave_chance(current, t)) current = chain.next(draw, current, t);
    }
    return states;
}

std::vector<std::vector<double>> benchmark_rows(int count, int length, int states, int distinct) {
    draws draw(0x6b656c76ULL ^ (std::uint64_t(count) << 32) ^ (std::uint64_t(length) << 16) ^
               (std::uint64_t(states) << 8) ^ std::uint64_t(distinct));
    const persistent_chain chain = even_chain(states, 0.25);
    std::vector<std::vector<int>> patterns;
    for (int k = 0; k < distinct; ++k) patterns.push_back(persistent_sequence(draw, chain, length));
    std::vector<std::vector<double>> rows;
    for (int k = 0; k < count; ++k) {
        const std::vector<int> sequence =
            distinct > 0 ? patterns[draw.between(0, distinct - 1)] : persistent_sequence(draw, chain, length);
        std::vector<double> row(sequence.begin(), sequence.end());
        row.push_back(0.5 + draw.between(0, 1499) / 1000.0);
        row.push_back(1000000 + k);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace kelvane::test
