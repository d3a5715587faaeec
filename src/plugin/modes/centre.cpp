// `centre`: every pair, and each sequence's distance to the sample's centre
// (dc_i) into the trailing variable, with the medoid and the discrepancy.
#include <optional>

#include "host/host_services.h"
#include "output/window/results_window.h"
#include "plugin/host_results.h"
#include "plugin/matrix_checks.h"
#include "plugin/modes/mode.h"
#include "sequence/centre.h"

namespace kelvane {

namespace {

class centre_mode final : public passes_in_either_precision<centre_mode> {
public:
    void check_matrix_before_reading(const run_settings &settings) const override {
        check_pair_matrix(settings.matrix_name);
    }

    template <typename Value>
    run_summary pass_in(const pair_phase_of<Value> &phase) {
        centre_sums sums(phase.data.weights);
        // Each row's part in the sums is added on the thread that computed it, a slice of columns at a time.
        const row_use<Value> use{[&](std::size_t i, const Value *row) { return sums.own_sum(i, row); }, {},
                                 [&](std::size_t i, const Value *row, double own, std::size_t first,
                                     std::size_t end) { sums.add_row_to_columns(i, row, own, first, end); }};
        const run_summary summary = every_pair(phase, use);
        centre_ = sums.result();
        return summary;
    }

    void finish(const sequence_layout &layout, const sequence_data &data) override {
        show_centre(data.observations.empty() ? 0 : data.observations[centre_->medoid], centre_->discrepancy);
        store_trailing(layout, data.observations, [&](std::size_t k) { return host_number(centre_->distances[k]); });
    }

    void save_scalars(const std::string &stub, const std::vector<int> &observations) const override {
        save_scalar(stub, "_medoid", observations.empty() ? SV_missval() : observations[centre_->medoid]);
        save_scalar(stub, "_discrepancy", host_number(centre_->discrepancy));
    }

    mode_result page_result() const override { return &*centre_; }

private:
    std::optional<centre_result> centre_;
};

} // namespace

std::unique_ptr<run_mode_steps> centre_steps() { return std::make_unique<centre_mode>(); }

} // namespace kelvane
