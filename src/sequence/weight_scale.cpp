#include "sequence/weight_scale.h"

#include <cmath>

namespace kelvane {

std::optional<std::size_t> scale_weights(std::vector<double> &weights, int *exponent_out) {
    double largest = 0;
    for (double w : weights) largest = std::fmax(largest, std::fabs(w));
    if (largest == 0) return std::nullopt;
    int exponent = 0;
    std::frexp(largest, &exponent); // largest = m 2^exponent, m in [0.5, 1)
    const int shift = 1 - exponent;
    for (std::size_t k = 0; k < weights.size(); ++k)
        if (weights[k] != 0 && static_cast<float>(std::ldexp(weights[k], shift)) == 0) return k;
    for (double &w : weights) w = std::ldexp(w, shift);
    if (exponent_out != nullptr) *exponent_out = shift;
    return std::nullopt;
}

} // namespace kelvane
