// What the modes' passes (plugin/modes/) share: the run's dissimilarities, each
// one normalised, then stored in the host matrix, written to the distance list
// and counted in the summary; and the lower triangle that every pair and the
// centre walk.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

#include "output/files/result_files.h"
#include "output/files/staged_files.h"
#include "plugin/break_poll.h"
#include "plugin/run_settings.h"
#include "sequence/distance_source.h"
#include "sequence/dissimilarity.h"
#include "sequence/normalisation.h"
#include "sequence/value_histogram.h"

namespace kelvane {

// In the run's precision: float, or double with `double`.
template <typename Value>
struct pair_phase_of {
    const run_settings &settings;
    const sequence_data &data;
    const cost_matrices_of<Value> &costs;
    const row_kernel_entry_of<Value> &kernel;
    normalisation_scale_of<Value> scale;
    staged_files &files;
    break_poll &poll;
    worker_team &team;
    value_histogram *histogram = nullptr; // counts every value for the report= page; none: no page
};

using pair_phase = pair_phase_of<float>;

// What a mode does with each row of the pair loop, on the run's scale (row i
// holds d(i, j) for j below i): `beside`, when given, on the thread that
// computed the row, a number of that row alone; then `by_column`, when given,
// also on that thread, for the columns first to end - 1 of the row's slices of
// columns 0 to i, each column's rows in ascending order (column_wavefront); then
// `use` on the calling thread, rows in order. Both with that number (0 without `beside`).
template <typename Value>
struct row_use {
    std::function<double(std::size_t i, const Value *row)> beside;
    std::function<void(std::size_t i, const Value *row, double beside)> use;
    std::function<void(std::size_t i, const Value *row, double beside, std::size_t first, std::size_t end)> by_column;
};

// Every pair (m, n), m > n, into element (m, n); each row also to `use` when given.
template <typename Value>
run_summary every_pair(const pair_phase_of<Value> &phase, const std::type_identity_t<row_use<Value>> &use = {});

// The distance list of the run, open when it writes files.
void open_distance_list(const run_settings &settings, const sequence_data &data, staged_files &files,
                        std::optional<distance_list> &distances);
template <typename Value>
void open_distance_list(const pair_phase_of<Value> &phase, std::optional<distance_list> &distances) {
    open_distance_list(phase.settings, phase.data, phase.files, distances);
}
// Closed, and its line shown.
void close_distance_list(std::optional<distance_list> &distances);

// Stops the run naming the pair whose normalised value is not finite.
[[noreturn]] void refuse_non_finite(normalisation kind, double largest, const sequence_data &data,
                                    const non_finite_normalised &value);
template <typename Value>
[[noreturn]] void refuse_non_finite(const pair_phase_of<Value> &phase, const non_finite_normalised &value) {
    refuse_non_finite(phase.scale.kind, phase.scale.largest, phase.data, value);
}

// The host matrix that receives the dissimilarities, or nullptr for none.
inline const char *receiving_matrix(const run_settings &settings) {
    return settings.store_matrix ? settings.matrix_name.c_str() : nullptr;
}

// use(d) with the run's dissimilarities as a row-at-a-time source, on the run's scale.
template <typename Value, typename Use>
auto with_distances(const pair_phase_of<Value> &phase, Use use) {
    kernel_distances_of<Value> plain(phase.data, phase.costs, phase.kernel, phase.poll, phase.team);
    if (phase.scale.kind == normalisation::none) return use(plain);
    normalised_distances_of<Value> normalised(plain, phase.scale);
    try {
        return use(normalised);
    } catch (const non_finite_normalised &value) {
        refuse_non_finite(phase, value);
    }
}

} // namespace kelvane
