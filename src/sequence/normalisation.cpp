#include "sequence/normalisation.h"

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {

struct named_normalisation {
    normalisation kind;
    const char *word;
};

constexpr named_normalisation names[] = {
    {normalisation::maxdist, "maxdist"}, {normalisation::yujianbo, "yujianbo"}, {normalisation::length, "length"}};

} // namespace

std::optional<normalisation> normalisation_named(std::string_view name) {
    for (const named_normalisation &named : names)
        if (name == named.word) return named.kind;
    return std::nullopt;
}

const char *normalisation_word(normalisation kind) {
    for (const named_normalisation &named : names)
        if (kind == named.kind) return named.word;
    return "";
}

float largest_dissimilarity(const cost_matrices &costs) {
    const std::size_t size = static_cast<std::size_t>(costs.states()) * costs.states();
    float sum = 0;
    for (int t = 1; t <= costs.length() && size > 0; ++t) sum += *std::max_element(costs.at(t), costs.at(t) + size);
    return sum;
}

normalisation_scale scale_for(normalisation kind, const cost_matrices &costs) {
    const bool needs_largest = kind == normalisation::maxdist || kind == normalisation::yujianbo;
    return {kind, needs_largest ? largest_dissimilarity(costs) : 0.0f, costs.length()};
}

bool scale_undefined(const normalisation_scale &scale, const cost_matrices &costs) {
    const std::size_t size = static_cast<std::size_t>(costs.states()) * costs.states() * costs.length();
    const float *all = costs.at(1); // the matrices lie one after another
    switch (scale.kind) {
    case normalisation::maxdist:
        return !std::isfinite(scale.largest) ||
               (scale.largest == 0 && std::any_of(all, all + size, [](float cost) { return cost != 0; }));
    case normalisation::yujianbo: return !std::isfinite(scale.largest);
    case normalisation::length:
    case normalisation::none: break;
    }
    return false;
}

} // namespace kelvane
