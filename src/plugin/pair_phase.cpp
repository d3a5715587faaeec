#include "plugin/pair_phase.h"

#include "output/window/messages.h"
#include "output/window/results_window.h"
#include "plugin/host_results.h"

namespace kelvane {

void open_distance_list(const run_settings &settings, const sequence_data &data, staged_files &files,
                        std::optional<distance_list> &distances) {
    if (settings.write_files) distances.emplace(files, settings.output_prefix, data.observations);
}

void close_distance_list(std::optional<distance_list> &distances) {
    if (distances) show_distance_list_written(distances->close());
}

[[noreturn]] void refuse_non_finite(normalisation kind, double largest, const sequence_data &data,
                                    const non_finite_normalised &value) {
    const std::vector<int> &observations = data.observations;
    throw normalised_value_not_finite(kind, largest, value.d, observations[value.first], observations[value.second]);
}

template <typename Value>
run_summary every_pair(const pair_phase_of<Value> &phase, const std::type_identity_t<row_use<Value>> &use) {
    std::optional<distance_list> distances;
    open_distance_list(phase, distances);
    run_summary summary;
    // Locals, so that the host calls in the loop cannot be thought to change them.
    const char *matrix = receiving_matrix(phase.settings);
    const int *observations = phase.data.observations.data();
    const normalisation_scale_of<Value> scale = phase.scale;
    value_histogram *histogram = phase.histogram;
    std::vector<Value> normalised_row(scale.kind == normalisation::none ? 0 : phase.data.observations.size());
    compute_dissimilarities(phase.data, phase.costs, phase.kernel, phase.poll, [&](std::size_t i, const Value *row) {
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

template run_summary every_pair(const pair_phase_of<float> &, const row_use<float> &);
template run_summary every_pair(const pair_phase_of<double> &, const row_use<double> &);

} // namespace kelvane
