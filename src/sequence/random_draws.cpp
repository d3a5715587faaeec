#include "sequence/random_draws.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace kelvane {

std::uint64_t uniform_below(splitmix64 &generator, std::uint64_t bound) {
    for (;;) {
        // 2^64 mod bound is below bound: a draw of at least bound is kept without that division
        if (const std::uint64_t x = generator.next(); x >= bound || x >= (0 - bound) % bound) return x % bound;
    }
}

void shuffle(std::vector<std::uint32_t> &values, splitmix64 &generator) {
    for (std::size_t i = values.size(); i > 1; --i) std::swap(values[i - 1], values[uniform_below(generator, i)]);
}

index_sampler::index_sampler(std::uint32_t population) : order_(population) {
    std::iota(order_.begin(), order_.end(), std::uint32_t{0});
}

std::vector<std::uint32_t> index_sampler::draw(splitmix64 &generator, std::size_t size) {
    const std::size_t population = order_.size();
    size = std::min(size, population);
    for (std::size_t i = 0; i < size; ++i)
        std::swap(order_[i], order_[i + uniform_below(generator, population - i)]);
    std::vector<std::uint32_t> sample(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(size));
    std::sort(sample.begin(), sample.end());
    return sample;
}

} // namespace kelvane
