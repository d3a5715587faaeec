// k medoids of a whole selection from small samples: each sample is clustered
// with PAM, every sequence is measured against that sample's medoids, and the
// medoids with the lowest weighted mean distance to the nearest one win. It
// needs N x k dissimilarities per sample, never N x N.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sequence/distance_source.h"
#include "sequence/medoid_quality.h"
#include "sequence/partition_agreement.h"
#include "sequence/worker_team.h"

namespace kelvane {

struct clara_settings {
    std::size_t clusters = 0;               // k; with a range A-B, A
    std::size_t samples = 100;              // R
    std::optional<std::size_t> sample_size; // none: default_sample_size(the largest k), at most N
    std::uint64_t seed = 1;
    std::optional<std::size_t> last_clusters; // with a range A-B, B; none: one k
};

constexpr bool is_range(const clara_settings &settings) { return settings.last_clusters.has_value(); }

// k, or B of a range: what the sample must hold and the selection exceed.
constexpr std::size_t largest_clusters(const clara_settings &settings) {
    return settings.last_clusters.value_or(settings.clusters);
}

// The k of a range, A to B; one for one k.
constexpr std::size_t cluster_counts(const clara_settings &settings) {
    return largest_clusters(settings) >= settings.clusters ? largest_clusters(settings) - settings.clusters + 1 : 0;
}

constexpr std::size_t default_sample_size(std::size_t clusters) { return 40 + 2 * clusters; }

// The size each sample has for N sequences.
constexpr std::size_t effective_sample_size(const clara_settings &settings, std::size_t sequences) {
    if (settings.sample_size) return *settings.sample_size;
    const std::size_t size = default_sample_size(largest_clusters(settings));
    return size < sequences ? size : sequences;
}

enum class clara_problem {
    none,
    too_few_clusters,          // k (or A) below 2
    range_reversed,            // A-B with A above B
    no_samples,                // R below 1
    sample_below_clusters,     // a given sample size below k (or B)
    clusters_beyond_sequences, // k (or B) above N
    sample_beyond_sequences,   // a given sample size above N
    negative_weight,
    no_weight,                 // every weight 0: no mean distance
};

struct clara_check {
    clara_problem problem = clara_problem::none;
    std::size_t sequence = 0; // with negative_weight: the first sequence with one
};

// What the settings alone make impossible, before any data is read.
clara_problem settings_problem(const clara_settings &settings);
// What the settings and the selection's weights make impossible; the first of
// settings_problem's, then the data's.
clara_check selection_problem(const clara_settings &settings, std::span<const double> weights);

struct clara_result {
    std::vector<std::size_t> medoids; // sequence indices, ascending: cluster c + 1 has medoids[c]
    std::vector<double> distances;    // N x k, m-major: element m * k + c is d(m, medoids[c]) (a float run's exactly)
    std::vector<int> clusters;        // per sequence, 1..k
    double cost = 0;                  // the weighted mean distance to the nearest medoid
    double silhouette = 0;            // the weighted mean medoid silhouette
};

// The settings must pass selection_problem. Every weighted sum is in double,
// over the sequences in data order. The samples are drawn and clustered by PAM
// on the calling thread, which the meter hears of as it goes; their work over
// the whole selection is shared out over the team, a sample to a thread, the
// meter told of it before (the rest of the dissimilarities' work is d's to
// tell). The results are the same on any team.
template <typename Value>
clara_result cluster_by_samples(distance_source_of<Value> &d, std::span<const double> weights,
                                const clara_settings &settings, work_meter &meter, worker_team &team);

// One k of a range: its winner, the winner's quality over the whole selection,
// and how many of the R candidates for that k (the winner among them) agree
// with the winner's partition at stable_agreement or more.
struct clara_range_entry {
    std::size_t clusters = 0; // k
    clara_result winner;
    medoid_quality quality;
    stability_counts stability;
};

// Every k of a range, in order of k, and the one whose clustering has the
// highest ams (the first of equals), which the distance list and the page show.
struct clara_range_result {
    std::vector<clara_range_entry> entries;
    std::size_t highest_ams = 0; // an index into entries
    std::size_t samples = 0;     // R, what the stability counts are out of
};

// Every k from settings.clusters to settings.last_clusters, each of the R
// samples serving every k: the winner of each k is the one cluster_by_samples
// gives for that k with the same samples. The agreement counts its pairs on
// counted_weights (the weights as read: x (x - 1) / 2 is not the same at every
// scale); the rest weighs with weights. The meter and the team serve as in
// cluster_by_samples, the comparisons of partitions shared out as the samples are.
template <typename Value>
clara_range_result cluster_range(distance_source_of<Value> &d, std::span<const double> weights,
                                 std::span<const double> counted_weights, const clara_settings &settings,
                                 work_meter &meter, worker_team &team);

} // namespace kelvane
