#include "sequence/normalisation.h"

#include <algorithm>
#include <cmath>

#include "sequence/named_choices.h"

namespace kelvane {

namespace {

constexpr named_choice<normalisation> names[] = {
    {normalisation::maxdist, "maxdist"}, {normalisation::yujianbo, "yujianbo"}, {normalisation::length, "length"}};

} // namespace

std::optional<normalisation> normalisation_named(std::string_view name) { return choice_named(names, name); }

const char *normalisation_word(normalisation kind) { return choice_word(names, kind); }

template <typename Value>
Value largest_dissimilarity(const cost_matrices_of<Value> &costs) {
    const std::size_t size = static_cast<std::size_t>(costs.states()) * costs.states();
    Value sum = 0;
    for (int t = 1; t <= costs.length() && size > 0; ++t) sum += *std::max_element(costs.at(t), costs.at(t) + size);
    return sum;
}

template <typename Value>
normalisation_scale_of<Value> scale_for(normalisation kind, const cost_matrices_of<Value> &costs) {
    const bool needs_largest = kind == normalisation::maxdist || kind == normalisation::yujianbo;
    return {kind, needs_largest ? largest_dissimilarity(costs) : Value{0}, costs.length()};
}

template <typename Value>
bool scale_undefined(const normalisation_scale_of<Value> &scale, const cost_matrices_of<Value> &costs) {
    const std::size_t size = static_cast<std::size_t>(costs.states()) * costs.states() * costs.length();
    const Value *all = costs.at(1); // the matrices lie one after another
    switch (scale.kind) {
    case normalisation::maxdist:
        return !std::isfinite(scale.largest) ||
               (scale.largest == 0 && std::any_of(all, all + size, [](Value cost) { return cost != 0; }));
    case normalisation::yujianbo: return !std::isfinite(scale.largest);
    case normalisation::length:
    case normalisation::none: break;
    }
    return false;
}

template float largest_dissimilarity(const cost_matrices_of<float> &);
template double largest_dissimilarity(const cost_matrices_of<double> &);
template normalisation_scale_of<float> scale_for(normalisation, const cost_matrices_of<float> &);
template normalisation_scale_of<double> scale_for(normalisation, const cost_matrices_of<double> &);
template bool scale_undefined(const normalisation_scale_of<float> &, const cost_matrices_of<float> &);
template bool scale_undefined(const normalisation_scale_of<double> &, const cost_matrices_of<double> &);

} // namespace kelvane
