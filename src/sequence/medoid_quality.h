// The quality of a clustering around k medoids over the whole selection, from
// each observation's distances to the medoids (N x k, as CLARA's winner has
// them) and the medoids' own distances (k x k), without any other pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelvane {

// (next - own) / max(own, next), own the distance to the own medoid and next to the nearest other;
// 0 where both are 0.
inline double medoid_silhouette(double own, double next) {
    if (own == 0 && next == 0) return 0;
    return (next - own) / (own > next ? own : next);
}

struct medoid_quality {
    double avgdist = 0; // sum of w d1 / W, d1 the distance to the own medoid
    double ams = 0;     // sum of w (d2 - d1) / max(d1, d2) / W, d2 to the nearest other; 0 where both are 0
    double pbm = 0;     // ((1/k) max d(m_i, m_j) / avgdist)²
    double db = 0;      // (1/k) sum over i of max over j of (D_i + D_j) / d(m_i, m_j), the finite ratios only
    double xb = 0;      // avgdist / min over i != j of d(m_i, m_j)
};

// distances[m * k + c] = d(m, medoid c); medoid_distances[a * k + b] = d(medoid a, medoid b);
// clusters are 0..k - 1, k at least 2, weights at least 0 and not all 0. In either precision; a float
// run's distances held in double give the same bits.
medoid_quality medoid_partition_quality(std::span<const float> distances, std::span<const float> medoid_distances,
                                        std::span<const std::uint32_t> clusters, std::span<const double> weights,
                                        std::size_t k);
medoid_quality medoid_partition_quality(std::span<const double> distances, std::span<const double> medoid_distances,
                                        std::span<const std::uint32_t> clusters, std::span<const double> weights,
                                        std::size_t k);

} // namespace kelvane
