// Sequences that stay in a state for a while, as life courses do: a Markov
// chain whose chances may move with time. The generated data of the tests, the
// benchmarks, the cross-platform dump, the browser check and the examples.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <vector>

namespace kelvane::test {

// Draws computed from the raw words of a 64-bit Mersenne Twister, which the
// standard defines to the bit: the same numbers on every platform and with
// every standard library, so one seed gives one dataset.
class draws {
public:
    explicit draws(std::uint64_t seed) : engine_(seed) {}
    // In [0, 1), from the word's 53 high bits.
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    // One of low to high, each as likely.
    int between(int low, int high) { return low + static_cast<int>(uniform() * (high - low + 1)); }
    // Standard normal (Box-Muller).
    double normal();
    // One of 1 to weights.size(), each as likely as its weight.
    int pick(std::span<const double> weights);

private:
    std::mt19937_64 engine_;
};

// A chain over the states 1 to n: where a sequence starts, the chance that it
// leaves its state after time point t (1 to the length), and where it goes then
// (the same state is allowed).
struct persistent_chain {
    std::function<int(draws &)> first;
    std::function<double(int state, int t)> leave_chance;
    std::function<int(draws &, int state, int t)> next;
};

// The states drawn evenly among 1 to `states`, at the start and at a move, and
// a move after each time point with the chance `leave`.
persistent_chain even_chain(int states, double leave);

// One sequence of `length` states: each time point takes the current state, and
// the sequence then leaves it with the chain's chance.
std::vector<int> persistent_sequence(draws &draw, const persistent_chain &chain, int length);

// The benchmarks' rows (states, weight, identifier): `count` sequences of the
// even chain with a move one time in four, weights from 0.5 to 2 in steps of
// 0.001, identifiers from 1,000,000; with `distinct` > 0, each one of that many
// sequences drawn first. A seed of its own per shape.
std::vector<std::vector<double>> benchmark_rows(int count, int length, int states, int distinct = 0);

} // namespace kelvane::test
