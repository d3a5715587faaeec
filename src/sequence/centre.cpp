#include "sequence/centre.h"

#include <limits>

namespace kelvane {

centre_result centre_sums::result() const {
    double total_weight = 0, weighted_sums = 0;
    centre_result centre;
    for (std::size_t i = 0; i < sums_.size(); ++i) {
        total_weight += weights_[i];
        weighted_sums += weights_[i] * sums_[i];
        if (sums_[i] < sums_[centre.medoid]) centre.medoid = i;
    }
    // A sample of no weight has no centre: s², and so every dc_i, is not a number, as 0/0 gives it,
    // also where weights of both signs cancel and S_i / W would be infinite.
    centre.discrepancy = total_weight == 0 ? std::numeric_limits<double>::quiet_NaN()
                                           : weighted_sums / (2 * total_weight * total_weight);
    centre.distances.reserve(sums_.size());
    for (double sum : sums_) centre.distances.push_back(sum / total_weight - centre.discrepancy);
    return centre;
}

} // namespace kelvane
