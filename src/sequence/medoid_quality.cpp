#include "sequence/medoid_quality.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kelvane {

namespace {

// Davies-Bouldin from each cluster's mean distance to its medoid; ratios that
// are not finite (medoids at distance 0, clusters of no weight) are left out.
template <typename Value>
double davies_bouldin(const std::vector<double> &spread, std::span<const Value> medoid_distances, std::size_t k) {
    double total = 0;
    for (std::size_t a = 0; a < k; ++a) {
        double worst = -std::numeric_limits<double>::infinity();
        for (std::size_t b = 0; b < k; ++b) {
            if (b == a) continue;
            const double ratio = (spread[a] + spread[b]) / medoid_distances[a * k + b];
            if (std::isfinite(ratio)) worst = std::max(worst, ratio);
        }
        if (std::isfinite(worst)) total += worst;
    }
    return total / static_cast<double>(k);
}

template <typename Value>
medoid_quality partition_quality(std::span<const Value> distances, std::span<const Value> medoid_distances,
                                 std::span<const std::uint32_t> clusters, std::span<const double> weights,
                                 std::size_t k) {
    std::vector<double> cluster_weights(k, 0.0), cluster_distances(k, 0.0);
    double weight = 0, own_total = 0, silhouette_total = 0;
    for (std::size_t m = 0; m < weights.size(); ++m) {
        const Value *to = distances.data() + m * k;
        const std::uint32_t own = clusters[m];
        Value next = std::numeric_limits<Value>::infinity();
        for (std::size_t c = 0; c < k; ++c)
            if (c != own) next = std::min(next, to[c]);
        weight += weights[m];
        own_total += weights[m] * static_cast<double>(to[own]);
        silhouette_total += weights[m] * medoid_silhouette(to[own], next);
        cluster_weights[own] += weights[m];
        cluster_distances[own] += weights[m] * static_cast<double>(to[own]);
    }

    Value farthest = 0, nearest = std::numeric_limits<Value>::infinity();
    for (std::size_t a = 0; a < k; ++a)
        for (std::size_t b = 0; b < k; ++b)
            if (a != b) {
                farthest = std::max(farthest, medoid_distances[a * k + b]);
                nearest = std::min(nearest, medoid_distances[a * k + b]);
            }
    std::vector<double> spread(k);
    for (std::size_t c = 0; c < k; ++c) spread[c] = cluster_distances[c] / cluster_weights[c];

    medoid_quality quality;
    quality.avgdist = own_total / weight;
    quality.ams = silhouette_total / weight;
    const double separation = static_cast<double>(farthest) / static_cast<double>(k) / quality.avgdist;
    quality.pbm = separation * separation;
    quality.db = davies_bouldin(spread, medoid_distances, k);
    quality.xb = quality.avgdist / static_cast<double>(nearest);
    return quality;
}

} // namespace

medoid_quality medoid_partition_quality(std::span<const float> distances, std::span<const float> medoid_distances,
                                        std::span<const std::uint32_t> clusters, std::span<const double> weights,
                                        std::size_t k) {
    return partition_quality(distances, medoid_distances, clusters, weights, k);
}

medoid_quality medoid_partition_quality(std::span<const double> distances, std::span<const double> medoid_distances,
                                        std::span<const std::uint32_t> clusters, std::span<const double> weights,
                                        std::size_t k) {
    return partition_quality(distances, medoid_distances, clusters, weights, k);
}

} // namespace kelvane
