#include "sequence/clara.h"

#include <algorithm>
#include <limits>
#include <set>

#include "sequence/medoid_quality.h"
#include "sequence/pam.h"
#include "sequence/random_draws.h"

namespace kelvane {

clara_problem settings_problem(const clara_settings &settings) {
    if (settings.clusters < 2) return clara_problem::too_few_clusters;
    if (settings.samples < 1) return clara_problem::no_samples;
    if (settings.sample_size && *settings.sample_size < settings.clusters) return clara_problem::sample_below_clusters;
    return clara_problem::none;
}

clara_check selection_problem(const clara_settings &settings, std::span<const double> weights) {
    if (const clara_problem problem = settings_problem(settings); problem != clara_problem::none) return {problem};
    if (settings.clusters > weights.size()) return {clara_problem::clusters_beyond_sequences};
    if (settings.sample_size && *settings.sample_size > weights.size()) return {clara_problem::sample_beyond_sequences};
    const auto negative = std::find_if(weights.begin(), weights.end(), [](double w) { return w < 0; });
    if (negative != weights.end())
        return {clara_problem::negative_weight, static_cast<std::size_t>(negative - weights.begin())};
    if (std::none_of(weights.begin(), weights.end(), [](double w) { return w > 0; })) return {clara_problem::no_weight};
    return {};
}

namespace {

double sum_of(std::span<const double> weights) {
    double total = 0;
    for (double w : weights) total += w;
    return total;
}

// PAM on one sample; the medoids as sequence indices, ascending.
template <typename Value>
std::vector<std::size_t> sample_medoids(distance_source_of<Value> &d, std::span<const double> weights,
                                        const std::vector<std::uint32_t> &members, std::size_t clusters,
                                        work_meter &meter) {
    const std::size_t n = members.size();
    std::vector<Value> among(n * n);
    d.among(members, among.data());
    std::vector<double> member_weights(n);
    for (std::size_t a = 0; a < n; ++a) member_weights[a] = weights[members[a]];
    std::vector<std::size_t> medoids =
        partition_around_medoids(std::span<const Value>(among), member_weights, clusters, meter).medoids;
    for (std::size_t &medoid : medoids) medoid = members[medoid]; // members ascending: so are the medoids
    return medoids;
}

// The weighted mean of every sequence's distance to the nearest of the
// medoids: one row per medoid folded into a running minimum.
template <typename Value>
double mean_nearest_distance(distance_source_of<Value> &d, std::span<const double> weights, double total_weight,
                             const std::vector<std::size_t> &medoids, std::vector<Value> &nearest) {
    const std::size_t count = d.size();
    nearest.assign(count, std::numeric_limits<Value>::infinity());
    Value *to_nearest = nearest.data();
    for (std::size_t medoid : medoids) {
        const Value *row = d.to_every(medoid);
        for (std::size_t i = 0; i < count; ++i) to_nearest[i] = row[i] < to_nearest[i] ? row[i] : to_nearest[i];
    }
    double total = 0;
    for (std::size_t i = 0; i < count; ++i) total += weights[i] * static_cast<double>(to_nearest[i]);
    return total / total_weight;
}

// Every sequence's distances to the medoids, its cluster and the silhouette.
// A medoid is in its own cluster even where another medoid is as near (a
// repeated sequence), so that every cluster holds its medoid.
template <typename Value>
void assign_clusters(distance_source_of<Value> &d, std::span<const double> weights, double total_weight,
                     clara_result &result) {
    const std::size_t count = d.size(), k = result.medoids.size();
    const std::vector<Value> distances = distances_to(d, result.medoids);
    result.distances.assign(distances.begin(), distances.end());
    result.clusters.resize(count);
    double silhouette_total = 0;
    std::size_t next_medoid = 0;
    for (std::size_t m = 0; m < count; ++m) {
        const double *to = result.distances.data() + m * k;
        std::size_t own = std::min_element(to, to + k) - to;
        if (next_medoid < k && result.medoids[next_medoid] == m) own = next_medoid++;
        double next = std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < k; ++c)
            if (c != own) next = std::min(next, to[c]);
        result.clusters[m] = static_cast<int>(own + 1);
        silhouette_total += weights[m] * medoid_silhouette(to[own], next);
    }
    result.silhouette = silhouette_total / total_weight;
}

template <typename Value>
clara_result clustered_by_samples(distance_source_of<Value> &d, std::span<const double> weights,
                                  const clara_settings &settings, work_meter &meter) {
    const std::size_t count = d.size();
    const std::size_t size = effective_sample_size(settings, count);
    const double total_weight = sum_of(weights);
    splitmix64 generator(settings.seed);
    index_sampler sampler(static_cast<std::uint32_t>(count));
    std::set<std::vector<std::size_t>> tried;
    std::vector<Value> nearest;
    clara_result best;
    for (std::size_t r = 0; r < settings.samples; ++r) {
        std::vector<std::size_t> medoids =
            sample_medoids(d, weights, sampler.draw(generator, size), settings.clusters, meter);
        // the same medoids again have the same cost, and the first keeps a tie
        if (tried.contains(medoids)) continue;
        const double cost = mean_nearest_distance(d, weights, total_weight, medoids, nearest);
        if (tried.empty() || cost < best.cost) best.medoids = medoids, best.cost = cost;
        tried.insert(std::move(medoids));
    }
    assign_clusters(d, weights, total_weight, best);
    return best;
}

} // namespace

clara_result cluster_by_samples(distance_source &d, std::span<const double> weights,
                                const clara_settings &settings, work_meter &meter) {
    return clustered_by_samples(d, weights, settings, meter);
}

clara_result cluster_by_samples(distance_source_of<double> &d, std::span<const double> weights,
                                const clara_settings &settings, work_meter &meter) {
    return clustered_by_samples(d, weights, settings, meter);
}

} // namespace kelvane
