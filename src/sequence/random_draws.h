// Draws that one seed turns into the same numbers on every platform and
// standard library: SplitMix64, integers below a bound by rejection, and
// samples without replacement by a partial Fisher-Yates shuffle.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvane {

class splitmix64 {
public:
    explicit splitmix64(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

// Uniform on 0..bound-1 (bound at least 1): draws below 2^64 mod bound are
// drawn again, so every remainder comes from as many draws as every other.
std::uint64_t uniform_below(splitmix64 &generator, std::uint64_t bound);

// A uniform order of the values (Fisher-Yates): applied to any order, it gives a uniform one.
void shuffle(std::vector<std::uint32_t> &values, splitmix64 &generator);

// Samples of a population 0..N-1 without replacement. The shuffled indices are
// kept from one sample to the next: any order of them gives uniform samples,
// and the memory is one array of N indices however many samples are drawn.
class index_sampler {
public:
    explicit index_sampler(std::uint32_t population);

    // `size` distinct indices (at most the population), ascending.
    std::vector<std::uint32_t> draw(splitmix64 &generator, std::size_t size);

private:
    std::vector<std::uint32_t> order_;
};

} // namespace kelvane
