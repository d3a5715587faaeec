#include "sequence/clara.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "sequence/medoid_quality.h"
#include "sequence/pam.h"
#include "sequence/random_draws.h"

namespace kelvane {

clara_problem settings_problem(const clara_settings &settings) {
    if (settings.clusters < 2) return clara_problem::too_few_clusters;
    if (is_range(settings) && *settings.last_clusters < settings.clusters) return clara_problem::range_reversed;
    if (settings.samples < 1) return clara_problem::no_samples;
    if (settings.sample_size && *settings.sample_size < largest_clusters(settings))
        return clara_problem::sample_below_clusters;
    return clara_problem::none;
}

clara_check selection_problem(const clara_settings &settings, std::span<const double> weights) {
    if (const clara_problem problem = settings_problem(settings); problem != clara_problem::none) return {problem};
    if (largest_clusters(settings) > weights.size()) return {clara_problem::clusters_beyond_sequences};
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

// Each sequence's cluster, 0..k - 1: its nearest medoid, the first of equals.
// A medoid is in its own cluster even where another medoid is as near (a
// repeated sequence), so that every cluster holds its medoid.
template <typename Value>
std::vector<std::uint32_t> own_clusters(std::span<const Value> distances, const std::vector<std::size_t> &medoids) {
    const std::size_t k = medoids.size(), count = distances.size() / k;
    std::vector<std::uint32_t> clusters(count);
    std::size_t next_medoid = 0;
    for (std::size_t m = 0; m < count; ++m) {
        const Value *to = distances.data() + m * k;
        std::size_t own = std::min_element(to, to + k) - to;
        if (next_medoid < k && medoids[next_medoid] == m) own = next_medoid++;
        clusters[m] = static_cast<std::uint32_t>(own);
    }
    return clusters;
}

// Every sequence's distances to the medoids (a float run's held exactly in
// double), its cluster and the silhouette.
template <typename Value>
void assign_clusters(distance_source_of<Value> &d, std::span<const double> weights, double total_weight,
                     clara_result &result) {
    const std::size_t count = d.size(), k = result.medoids.size();
    const std::vector<Value> distances = distances_to(d, result.medoids);
    result.distances.assign(distances.begin(), distances.end());
    const std::vector<std::uint32_t> clusters = own_clusters(std::span<const Value>(distances), result.medoids);
    result.clusters.resize(count);
    double silhouette_total = 0;
    for (std::size_t m = 0; m < count; ++m) {
        const double *to = result.distances.data() + m * k;
        const std::size_t own = clusters[m];
        double next = std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < k; ++c)
            if (c != own) next = std::min(next, to[c]);
        result.clusters[m] = static_cast<int>(own + 1);
        silhouette_total += weights[m] * medoid_silhouette(to[own], next);
    }
    result.silhouette = silhouette_total / total_weight;
}

// One sample: its members (ascending), the dissimilarities among them and their weights.
template <typename Value>
struct drawn_sample {
    std::vector<std::uint32_t> members;
    std::vector<Value> among; // n x n
    std::vector<double> weights;
};

template <typename Value>
drawn_sample<Value> sample_of(distance_source_of<Value> &d, std::span<const double> weights,
                              std::vector<std::uint32_t> members) {
    drawn_sample<Value> sample{std::move(members), {}, {}};
    const std::size_t n = sample.members.size();
    sample.among.resize(n * n);
    d.among(sample.members, sample.among.data());
    for (std::uint32_t member : sample.members) sample.weights.push_back(weights[member]);
    return sample;
}

// PAM on one sample for k medoids, as sequence indices, ascending.
template <typename Value>
std::vector<std::size_t> sample_medoids(const drawn_sample<Value> &sample, std::size_t k, work_meter &meter) {
    std::vector<std::size_t> medoids =
        partition_around_medoids(std::span<const Value>(sample.among), sample.weights, k, meter).medoids;
    for (std::size_t &medoid : medoids) medoid = sample.members[medoid]; // members ascending: so are the medoids
    return medoids;
}

// The candidates of one k: each sample's medoids, in the samples' order, and
// the first of those with the lowest cost.
struct candidates_of_k {
    std::vector<std::vector<std::size_t>> medoids;
    std::size_t winner = 0;
    double cost = 0;
};

// Each of the R samples clustered by PAM for every k from first to last on
// the one matrix among its members; each medoid set not seen before for its
// k measured over every sequence, and the first of the lowest cost kept.
template <typename Value>
std::vector<candidates_of_k> sample_candidates(distance_source_of<Value> &d, std::span<const double> weights,
                                               double total_weight, const clara_settings &settings,
                                               std::size_t first, std::size_t last, work_meter &meter) {
    const std::size_t count = d.size();
    const std::size_t size = effective_sample_size(settings, count);
    splitmix64 generator(settings.seed);
    index_sampler sampler(static_cast<std::uint32_t>(count));
    std::vector<candidates_of_k> candidates(last - first + 1);
    std::vector<std::set<std::vector<std::size_t>>> tried(candidates.size());
    std::vector<Value> nearest;
    for (std::size_t r = 0; r < settings.samples; ++r) {
        const drawn_sample<Value> sample = sample_of(d, weights, sampler.draw(generator, size));
        for (std::size_t k = first; k <= last; ++k) {
            candidates_of_k &of_k = candidates[k - first];
            std::vector<std::size_t> medoids = sample_medoids(sample, k, meter);
            of_k.medoids.push_back(medoids);
            // the same medoids again have the same cost, and the first keeps a tie
            if (!tried[k - first].insert(std::move(medoids)).second) continue;
            const double cost = mean_nearest_distance(d, weights, total_weight, of_k.medoids.back(), nearest);
            if (tried[k - first].size() == 1 || cost < of_k.cost) of_k.winner = r, of_k.cost = cost;
        }
    }
    return candidates;
}

template <typename Value>
clara_result winner_of(distance_source_of<Value> &d, std::span<const double> weights, double total_weight,
                       const candidates_of_k &candidates) {
    clara_result winner;
    winner.medoids = candidates.medoids[candidates.winner];
    winner.cost = candidates.cost;
    assign_clusters(d, weights, total_weight, winner);
    return winner;
}

// The distances among the medoids, from each medoid's row of the N x k table.
std::vector<double> medoid_distances(const clara_result &result) {
    const std::size_t k = result.medoids.size();
    std::vector<double> among(k * k);
    for (std::size_t a = 0; a < k; ++a)
        std::copy_n(result.distances.data() + result.medoids[a] * k, k, among.data() + a * k);
    return among;
}

// How many of the candidates partition the selection as the winner does; a
// medoid set that comes again agrees as it did the first time.
template <typename Value>
stability_counts stability_of(distance_source_of<Value> &d, std::span<const double> counted_weights,
                              const candidates_of_k &candidates, const clara_result &winner, work_meter &meter) {
    const std::size_t k = winner.medoids.size(), count = d.size();
    const std::vector<std::uint32_t> reference = own_clusters(std::span<const double>(winner.distances), winner.medoids);
    std::map<std::vector<std::size_t>, partition_agreement> measured;
    stability_counts counts;
    for (const std::vector<std::size_t> &medoids : candidates.medoids) {
        auto found = measured.find(medoids);
        if (found == measured.end()) {
            const std::vector<Value> distances = distances_to(d, medoids);
            const std::vector<std::uint32_t> clusters = own_clusters(std::span<const Value>(distances), medoids);
            meter.spent(count * units_per_partition_step);
            found = measured.emplace(medoids, compare_partitions(clusters, k, reference, k, counted_weights)).first;
        }
        counts.add(found->second);
    }
    return counts;
}

} // namespace

template <typename Value>
clara_result cluster_by_samples(distance_source_of<Value> &d, std::span<const double> weights,
                                const clara_settings &settings, work_meter &meter) {
    const double total_weight = sum_of(weights);
    const std::vector<candidates_of_k> candidates =
        sample_candidates(d, weights, total_weight, settings, settings.clusters, settings.clusters, meter);
    return winner_of(d, weights, total_weight, candidates.front());
}

template <typename Value>
clara_range_result cluster_range(distance_source_of<Value> &d, std::span<const double> weights,
                                 std::span<const double> counted_weights, const clara_settings &settings,
                                 work_meter &meter) {
    const double total_weight = sum_of(weights);
    const std::size_t first = settings.clusters, last = largest_clusters(settings);
    const std::vector<candidates_of_k> candidates =
        sample_candidates(d, weights, total_weight, settings, first, last, meter);
    std::vector<clara_range_entry> entries;
    for (std::size_t k = first; k <= last; ++k) {
        const candidates_of_k &of_k = candidates[k - first];
        clara_range_entry entry{k, winner_of(d, weights, total_weight, of_k), {}, {}};
        const std::vector<std::uint32_t> clusters =
            own_clusters(std::span<const double>(entry.winner.distances), entry.winner.medoids);
        entry.quality = medoid_partition_quality(entry.winner.distances, medoid_distances(entry.winner), clusters,
                                                 weights, k);
        entry.stability = stability_of(d, counted_weights, of_k, entry.winner, meter);
        entries.push_back(std::move(entry));
    }
    clara_range_result result{std::move(entries), 0, settings.samples};
    for (std::size_t e = 1; e < result.entries.size(); ++e)
        if (result.entries[e].quality.ams > result.entries[result.highest_ams].quality.ams ||
            std::isnan(result.entries[result.highest_ams].quality.ams))
            result.highest_ams = e;
    return result;
}

template clara_result cluster_by_samples(distance_source_of<float> &, std::span<const double>, const clara_settings &,
                                         work_meter &);
template clara_result cluster_by_samples(distance_source_of<double> &, std::span<const double>,
                                         const clara_settings &, work_meter &);
template clara_range_result cluster_range(distance_source_of<float> &, std::span<const double>,
                                          std::span<const double>, const clara_settings &, work_meter &);
template clara_range_result cluster_range(distance_source_of<double> &, std::span<const double>,
                                          std::span<const double>, const clara_settings &, work_meter &);

} // namespace kelvane
