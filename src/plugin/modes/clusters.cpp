// `clara=K`: K medoids found by sampling; every sequence against each medoid,
// its cluster (1..K) into the trailing variable; the matrix has a column per cluster.
#include <optional>

#include "output/window/messages.h"
#include "output/window/results_window.h"
#include "plugin/host_results.h"
#include "plugin/matrix_checks.h"
#include "plugin/modes/mode.h"
#include "sequence/clara.h"

namespace kelvane {

namespace {

class cluster_mode final : public passes_in_either_precision<cluster_mode> {
public:
    explicit cluster_mode(const clara_settings &settings) : settings_(settings) {}

    void check_matrix_before_reading(const run_settings &settings) const override {
        check_column_matrix(settings.matrix_name, settings.clara.clusters, "clusters");
    }

    // What the clustering needs of the selection: enough sequences, weights of 0 or more.
    void check_after_scan(const run_settings &, const sequence_layout &layout,
                          const sequence_data &data) const override {
        const clara_check check = selection_problem(settings_, data.weights);
        if (check.problem == clara_problem::negative_weight)
            throw negative_weight_for_clara(data.observations[check.sequence], layout.weight_variable());
        if (check.problem != clara_problem::none) throw clara_refused(check.problem, settings_, data.observations.size());
    }

    // Every sequence m against the c-th medoid into element (m, c), and one
    // line per sequence, to its own medoid, in the distance list; the summary
    // is of each sequence's distance to its own medoid. The clustering keeps its
    // distances in double; a single-precision run's are its floats, given back exactly.
    template <typename Value>
    run_summary pass_in(const pair_phase_of<Value> &phase) {
        const auto cluster = [&](distance_source_of<Value> &d) {
            return cluster_by_samples(d, phase.data.weights, settings_, phase.poll);
        };
        result_ = with_distances(phase, cluster);
        const clara_result &result = *result_;
        std::optional<distance_list> distances;
        open_distance_list(phase, distances);
        run_summary summary;
        const char *matrix = receiving_matrix(phase.settings);
        const std::size_t k = result.medoids.size();
        for (std::size_t m = 0; m < phase.data.observations.size(); ++m) {
            phase.poll.spent(row_work(k, 0));
            const double *row = result.distances.data() + m * k;
            if (matrix != nullptr)
                for (std::size_t c = 0; c < k; ++c)
                    store_element(matrix, phase.data.observations[m], static_cast<int>(c + 1), row[c]);
            const std::size_t own = static_cast<std::size_t>(result.clusters[m] - 1);
            const auto to_own = static_cast<Value>(row[own]);
            if (distances) distances->write_line(m, result.medoids[own], to_own);
            summary.add(to_own);
            if (phase.histogram != nullptr) phase.histogram->add(to_own);
        }
        close_distance_list(distances);
        return summary;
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

} // namespace

std::unique_ptr<run_mode_steps> cluster_steps(const clara_settings &settings) {
    return std::make_unique<cluster_mode>(settings);
}

} // namespace kelvane
