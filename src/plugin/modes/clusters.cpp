// `clara=K`: K medoids found by sampling; every sequence against each medoid,
// its cluster (1..K) into the trailing variable; the matrix has a column per cluster.
// `clara=A-B`: every k of the range on the same samples, each k's clusters into
// its own trailing variable; the matrix is the quality table, a row per k.
#include <algorithm>
#include <cmath>
#include <optional>

#include "output/window/messages.h"
#include "output/window/results_window.h"
#include "plugin/host_results.h"
#include "plugin/matrix_checks.h"
#include "plugin/modes/mode.h"
#include "plugin/modes/mode_facts.h"
#include "sequence/clara.h"

namespace kelvane {

namespace {

// What the clustering needs of the selection: enough sequences, weights of 0 or more.
void check_selection(const clara_settings &settings, const sequence_layout &layout, const sequence_data &data) {
    const clara_check check = selection_problem(settings, data.weights);
    if (check.problem == clara_problem::negative_weight)
        throw negative_weight_for_clara(data.observations[check.sequence], layout.weight_variable());
    if (check.problem != clara_problem::none) throw clara_refused(check.problem, settings, data.observations.size());
}

// One line per sequence, to its own medoid, in the distance list, and the
// summary of those distances; with each_row, the sequence's row of distances too.
// The clustering keeps its distances in double; a single-precision run's are its
// floats, given back exactly.
template <typename Value, typename EachRow>
run_summary own_medoid_pass(const pair_phase_of<Value> &phase, const clara_result &result, EachRow each_row) {
    std::optional<distance_list> distances;
    open_distance_list(phase, distances);
    run_summary summary;
    const std::size_t k = result.medoids.size();
    for (std::size_t m = 0; m < phase.data.observations.size(); ++m) {
        phase.poll.spent(row_work(k, 0));
        const double *row = result.distances.data() + m * k;
        each_row(m, row);
        const std::size_t own = static_cast<std::size_t>(result.clusters[m] - 1);
        const auto to_own = static_cast<Value>(row[own]);
        if (distances) distances->write_line(m, result.medoids[own], to_own);
        summary.add(to_own);
        if (phase.histogram != nullptr) phase.histogram->add(to_own);
    }
    close_distance_list(distances);
    return summary;
}

class cluster_mode final : public passes_in_either_precision<cluster_mode> {
public:
    explicit cluster_mode(const clara_settings &settings) : settings_(settings) {}

    void check_matrix_before_reading(const run_settings &settings) const override {
        check_column_matrix(settings.matrix_name, settings.clara.clusters, "clusters");
    }

    void check_after_scan(const run_settings &, const sequence_layout &layout,
                          const sequence_data &data) const override {
        check_selection(settings_, layout, data);
    }

    // Every sequence m against the c-th medoid into element (m, c), and one
    // line per sequence, to its own medoid, in the distance list; the summary
    // is of each sequence's distance to its own medoid.
    template <typename Value>
    run_summary pass_in(const pair_phase_of<Value> &phase) {
        const auto cluster = [&](distance_source_of<Value> &d) {
            return cluster_by_samples(d, phase.data.weights, settings_, phase.poll, phase.team);
        };
        result_ = with_distances(phase, cluster);
        const char *matrix = receiving_matrix(phase.settings);
        const std::size_t k = result_->medoids.size();
        return own_medoid_pass(phase, *result_, [&](std::size_t m, const double *row) {
            if (matrix != nullptr)
                for (std::size_t c = 0; c < k; ++c)
                    store_element(matrix, phase.data.observations[m], static_cast<int>(c + 1), row[c]);
        });
    }

    void finish(const sequence_layout &layout, const sequence_data &data) override {
        show_clusters(*result_, data.observations);
        store_trailing(layout, data.observations,
                       [&](std::size_t k) { return static_cast<double>(result_->clusters[k]); });
    }

    // STUB_medoid1.._medoidk (observation numbers), STUB_cost and STUB_silhouette.
    void save_scalars(const std::string &stub, const std::vector<int> &observations) const override {
        for (std::size_t c = 0; c < result_->medoids.size(); ++c)
            save_scalar(stub, "_medoid" + std::to_string(c + 1), observations[result_->medoids[c]]);
        save_scalar(stub, "_cost", host_number(result_->cost));
        save_scalar(stub, "_silhouette", host_number(result_->silhouette));
    }

    mode_result page_result() const override { return &*result_; }

private:
    clara_settings settings_;
    std::optional<clara_result> result_;
};

// k, then its row of the quality table, in cluster_quality_columns' order.
std::vector<double> quality_row(const clara_range_entry &entry) {
    return {static_cast<double>(entry.clusters),
            entry.quality.avgdist,
            entry.quality.ams,
            entry.quality.pbm,
            entry.quality.db,
            entry.quality.xb,
            static_cast<double>(entry.stability.ari08),
            static_cast<double>(entry.stability.jc08)};
}

class cluster_range_mode final : public passes_in_either_precision<cluster_range_mode> {
public:
    explicit cluster_range_mode(const clara_settings &settings) : settings_(settings) {}

    void check_matrix_before_reading(const run_settings &settings) const override {
        check_table_matrix(settings.matrix_name, cluster_counts(settings_), std::size(cluster_quality_columns));
    }

    void check_after_scan(const run_settings &, const sequence_layout &layout,
                          const sequence_data &data) const override {
        check_selection(settings_, layout, data);
    }

    // Every k of the range; the matrix's row per k: k, then its quality and
    // stability. The distance list and the summary are of the k with the highest ams.
    template <typename Value>
    run_summary pass_in(const pair_phase_of<Value> &phase) {
        // the agreement counts pairs of the weights as read, not on the scale the costs use
        std::vector<double> counted(phase.data.weights.size());
        for (std::size_t k = 0; k < counted.size(); ++k)
            counted[k] = std::ldexp(phase.data.weights[k], -phase.data.weight_exponent);
        result_ = with_distances(phase, [&](distance_source_of<Value> &d) {
            return cluster_range(d, phase.data.weights, counted, settings_, phase.poll, phase.team);
        });
        const std::vector<clara_range_entry> &entries = result_.entries;
        if (const char *matrix = receiving_matrix(phase.settings))
            for (std::size_t e = 0; e < entries.size(); ++e) {
                const std::vector<double> row = quality_row(entries[e]);
                for (std::size_t c = 0; c < row.size(); ++c)
                    store_table_element(matrix, static_cast<int>(e + 1), static_cast<int>(c + 1), host_number(row[c]));
            }
        return own_medoid_pass(phase, entries[result_.highest_ams].winner, [](std::size_t, const double *) {});
    }

    void finish(const sequence_layout &layout, const sequence_data &data) override {
        show_cluster_range(result_, data.observations);
        for (std::size_t e = 0; e < result_.entries.size(); ++e)
            store_trailing(
                layout, data.observations,
                [&](std::size_t m) { return static_cast<double>(result_.entries[e].winner.clusters[m]); },
                static_cast<int>(e));
    }

    // Per k: STUB_k<k>_m1.._m<k> (observation numbers), then STUB_k<k>_avgdist, _ams, _pbm, _db, _xb, _ari08, _jc08.
    void save_scalars(const std::string &stub, const std::vector<int> &observations) const override {
        for (const clara_range_entry &entry : result_.entries) {
            const std::string k = "_k" + std::to_string(entry.clusters);
            for (std::size_t c = 0; c < entry.winner.medoids.size(); ++c)
                save_scalar(stub, k + "_m" + std::to_string(c + 1), observations[entry.winner.medoids[c]]);
            const std::vector<double> row = quality_row(entry);
            for (std::size_t c = 1; c < row.size(); ++c)
                save_scalar(stub, k + "_" + std::string(cluster_quality_columns[c]), host_number(row[c]));
        }
    }

    mode_result page_result() const override { return &result_; }

private:
    clara_settings settings_;
    clara_range_result result_;
};

} // namespace

std::unique_ptr<run_mode_steps> cluster_steps(const clara_settings &settings) {
    if (is_range(settings)) return std::make_unique<cluster_range_mode>(settings);
    return std::make_unique<cluster_mode>(settings);
}

} // namespace kelvane
