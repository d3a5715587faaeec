#include "plugin/pair_phase.h"

#include <optional>

#include "output/window/messages.h"
#include "output/window/results_window.h"
#include "output/files/result_files.h"
#include "plugin/host_results.h"
#include "sequence/distance_source.h"

namespace kelvane {

namespace {

void open_distance_list(const pair_phase &phase, std::optional<distance_list> &distances) {
    if (phase.settings.write_files)
        distances.emplace(phase.files, phase.settings.output_prefix, phase.data.observations);
}

void close_distance_list(std::optional<distance_list> &distances) {
    if (distances) show_distance_list_written(distances->close());
}

[[noreturn]] void refuse_non_finite(const pair_phase &phase, const non_finite_normalised &value) {
    const std::vector<int> &observations = phase.data.observations;
    throw normalised_value_not_finite(phase.scale, value.d, observations[value.first], observations[value.second]);
}

// The host matrix that receives the dissimilarities, or nullptr for none.
const char *receiving_matrix(const pair_phase &phase) {
    return phase.settings.store_matrix ? phase.settings.matrix_name.c_str() : nullptr;
}

} // namespace

run_summary every_pair(const pair_phase &phase, centre_sums *centre) {
    std::optional<distance_list> distances;
    open_distance_list(phase, distances);
    run_summary summary;
    // Locals, so that the host calls in the loop cannot be thought to change them.
    const char *matrix = receiving_matrix(phase);
    const int *observations = phase.data.observations.data();
    const normalisation_scale scale = phase.scale;
    value_histogram *histogram = phase.histogram;
    std::vector<float> normalised_row(scale.kind == normalisation::none ? 0 : phase.data.observations.size());
    compute_dissimilarities(phase.data, phase.costs, phase.kernel, phase.poll, [&](std::size_t i, const float *row) {
        if (!normalised_row.empty()) {
            if (const std::size_t j = normalise(row, i, scale, normalised_row.data()); j < i)
                refuse_non_finite(phase, {i, j, row[j]});
            row = normalised_row.data();
        }
        const int m = observations[i];
        if (distances) distances->write_row(i, row);
        for (std::size_t j = 0; j < i; ++j) {
            if (matrix != nullptr) store_element(matrix, m, observations[j], row[j]);
            summary.add(row[j]);
        }
        if (centre != nullptr) centre->add_row(i, row);
        if (histogram != nullptr) histogram->add_row(row, i);
    });
    close_distance_list(distances);
    return summary;
}

namespace {

// use(d) with the run's dissimilarities as a row-at-a-time source, on the run's scale.
template <typename Use>
auto with_distances(const pair_phase &phase, Use use) {
    kernel_distances plain(phase.data, phase.costs, phase.kernel, phase.poll);
    if (phase.scale.kind == normalisation::none) return use(plain);
    normalised_distances normalised(plain, phase.scale);
    try {
        return use(normalised);
    } catch (const non_finite_normalised &value) {
        refuse_non_finite(phase, value);
    }
}

} // namespace

clustering clusters_by_samples(const pair_phase &phase, const clara_settings &settings) {
    const auto cluster = [&](distance_source &d) {
        return cluster_by_samples(d, phase.data.weights, settings, phase.poll);
    };
    clustering found{with_distances(phase, cluster), {}};
    const clara_result &result = found.clusters;
    std::optional<distance_list> distances;
    open_distance_list(phase, distances);
    const char *matrix = receiving_matrix(phase);
    const std::size_t k = result.medoids.size();
    for (std::size_t m = 0; m < phase.data.observations.size(); ++m) {
        phase.poll.spent(row_work(k, 0));
        const float *row = result.distances.data() + m * k;
        if (matrix != nullptr)
            for (std::size_t c = 0; c < k; ++c)
                store_element(matrix, phase.data.observations[m], static_cast<int>(c + 1), row[c]);
        const std::size_t own = static_cast<std::size_t>(result.clusters[m] - 1);
        if (distances) distances->write_line(m, result.medoids[own], row[own]);
        found.summary.add(row[own]);
        if (phase.histogram != nullptr) phase.histogram->add(row[own]);
    }
    close_distance_list(distances);
    return found;
}

run_summary to_references(const pair_phase &phase, const std::vector<std::size_t> &references) {
    // one kernel call per reference covers every sequence, with the bits of the same pairs in a plain run
    const std::vector<float> table =
        with_distances(phase, [&](distance_source &d) { return distances_to(d, references); });
    std::optional<distance_list> distances;
    open_distance_list(phase, distances);
    run_summary summary;
    const char *matrix = receiving_matrix(phase);
    const std::size_t k = references.size();
    for (std::size_t m = 0; m < phase.data.observations.size(); ++m) {
        phase.poll.spent(row_work(k, 0)); // the kernels' share was told as each reference was computed
        const float *row = table.data() + m * k;
        if (distances) distances->write_reference_row(m, references, row);
        for (std::size_t r = 0; r < k; ++r) {
            if (matrix != nullptr) store_element(matrix, phase.data.observations[m], static_cast<int>(r + 1), row[r]);
            summary.add(row[r]);
        }
        if (phase.histogram != nullptr) phase.histogram->add_row(row, k);
    }
    close_distance_list(distances);
    return summary;
}

} // namespace kelvane
