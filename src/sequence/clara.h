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

namespace kelvane {

struct clara_settings {
    std::size_t clusters = 0;               // k
    std::size_t samples = 100;              // R
    std::optional<std::size_t> sample_size; // none: default_sample_size(k), at most N
    std::uint64_t seed = 1;
};

constexpr std::size_t default_sample_size(std::size_t clusters) { return 40 + 2 * clusters; }

// The size each sample has for N sequences.
constexpr std::size_t effective_sample_size(const clara_settings &settings, std::size_t sequences) {
    if (settings.sample_size) return *settings.sample_size;
    const std::size_t size = default_sample_size(settings.clusters);
    return size < sequences ? size : sequences;
}

enum class clara_problem {
    none,
    too_few_clusters,          // k below 2
    no_samples,                // R below 1
    sample_below_clusters,     // a given sample size below k
    clusters_beyond_sequences, // k above N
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
// over the sequences in data order. The meter hears of each sample's PAM as it
// goes (the dissimilarities' work is d's to tell).
clara_result cluster_by_samples(distance_source &d, std::span<const double> weights,
                                const clara_settings &settings, work_meter &meter);
clara_result cluster_by_samples(distance_source_of<double> &d, std::span<const double> weights,
                                const clara_settings &settings, work_meter &meter);

} // namespace kelvane
