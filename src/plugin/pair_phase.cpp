#include "plugin/pair_phase.h"

#include "output/window/messages.h"
#include "output/window/results_window.h"
#include "plugin/host_results.h"

namespace kelvane {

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

const char *receiving_matrix(const pair_phase &phase) {
    return phase.settings.store_matrix ? phase.settings.matrix_name.c_str() : nullptr;
}

run_summary every_pair(const pair_phase &phase, const row_use &use) {
    std::optional<distance_list> distances;
    open_distance_list(phase, distances);
    run_summary summary;
    // Locals, so that the host calls in the loop cannot be thought to change them.
    const char *matrix = receiving_matrix(phase);
    const int *observations = phase.data.observations.data();
    const normalisation_scale scale = phase.scale;
    value_histogram *histogram = phase.histogram;
    std::vector<float> normalised_row(scale.kind == normalisation::none ? 0 : phase.data.observations.size());
    compute_dissimilarities(phase.data, phase.costs, phase.kernel, phase.poll, phase.team, [&](std::size_t i, const float *row) {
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
        if (use) use(i, row);
        if (histogram != nullptr) histogram->add_row(row, i);
    });
    close_distance_list(distances);
    return summary;
}

} // namespace kelvane
