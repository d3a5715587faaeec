#include "sequence/value_histogram.h"

#include <cmath>

namespace kelvane {

value_histogram::value_histogram(double bound) : bound_(0), per_unit_(0), counts_(2 * fine_bins, 0) {
    const auto per_unit = static_cast<float>(static_cast<double>(fine_bins) / bound);
    if (bound > 0 && std::isfinite(per_unit)) bound_ = bound, per_unit_ = per_unit; // else every value in bin 0
}

std::vector<std::uint64_t> value_histogram::counts() const {
    std::vector<std::uint64_t> sums(counts_.begin(), counts_.begin() + fine_bins);
    for (std::size_t k = 0; k < fine_bins; ++k) sums[k] += counts_[fine_bins + k];
    return sums;
}

template <typename Value>
double largest_value_on_scale(const normalisation_scale_of<Value> &scale, const cost_matrices_of<Value> &costs) {
    switch (scale.kind) {
    case normalisation::maxdist:
    case normalisation::yujianbo: return 1;
    case normalisation::length:
        return scale.length > 0 ? static_cast<double>(largest_dissimilarity(costs)) / scale.length : 0;
    case normalisation::none: break;
    }
    return largest_dissimilarity(costs);
}

template double largest_value_on_scale(const normalisation_scale_of<float> &, const cost_matrices_of<float> &);
template double largest_value_on_scale(const normalisation_scale_of<double> &, const cost_matrices_of<double> &);

} // namespace kelvane
