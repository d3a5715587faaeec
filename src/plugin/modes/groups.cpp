// `groups`: every pair, and the quality of the grouping that the variable after
// the identifier holds (the ten indices and the discrepancy test), from one
// pass of the pairs; with permutations= the pairs are also kept for the test.
#include <algorithm>
#include <cmath>
#include <optional>

#include "output/window/messages.h"
#include "output/window/results_window.h"
#include "plugin/host_results.h"
#include "plugin/matrix_checks.h"
#include "plugin/modes/mode.h"
#include "sequence/discrepancy_analysis.h"
#include "sequence/grouping_quality.h"

namespace kelvane {

namespace {

class group_mode final : public passes_in_either_precision<group_mode> {
public:
    explicit group_mode(const discrepancy_settings &settings) : settings_(settings) {}

    void check_matrix_before_reading(const run_settings &settings) const override {
        check_pair_matrix(settings.matrix_name);
    }

    // Each distinct value a group, numbered in ascending order of the values.
    void read_trailing(const sequence_layout &layout, const sequence_data &data, break_poll &poll) override {
        const std::vector<double> values = read_group_values(layout, data.observations, poll);
        values_ = values;
        std::sort(values_.begin(), values_.end());
        values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
        groups_.reserve(values.size());
        for (const double value : values)
            groups_.push_back(static_cast<std::uint32_t>(std::lower_bound(values_.begin(), values_.end(), value) -
                                                         values_.begin()));
    }

    void check_after_scan(const run_settings &settings, const sequence_layout &layout,
                          const sequence_data &data) const override {
        if (values_.size() < 2) throw too_few_groups(values_.size());
        for (std::size_t k = 0; k < data.weights.size(); ++k)
            if (data.weights[k] < 0) throw negative_weight_for_groups(data.observations[k], layout.weight_variable());
        if (settings_.permutations > 0) {
            if (settings.in_double) check_triangle_fits<double>(data.observations.size());
            else check_triangle_fits<float>(data.observations.size());
        }
    }

    // The pairs the test holds, in the run's precision, within their budget.
    template <typename Value>
    static void check_triangle_fits(std::size_t observations) {
        if (pair_triangle_of<Value>::bytes(observations) > default_triangle_budget)
            throw permutations_beyond_memory(observations,
                                             pair_triangle_of<Value>::largest_within(default_triangle_budget));
    }

    template <typename Value>
    run_summary pass_in(const pair_phase_of<Value> &phase) {
        // the indices count the weights as read, not on the scale the sums of the costs use
        std::vector<double> weights(phase.data.weights.size());
        for (std::size_t k = 0; k < weights.size(); ++k)
            weights[k] = std::ldexp(phase.data.weights[k], -phase.data.weight_exponent);
        grouping_quality_sums_of<Value> sums(groups_, values_.size(), weights, default_ranked_pairs_budget);
        // the test reads the pairs again for each group's centre: without the room for them, no test
        std::optional<pair_triangle_of<Value>> triangle =
            pair_triangle_of<Value>::within_budget(phase.data.observations.size(), default_triangle_budget);
        const run_summary summary = every_pair(phase, [&](std::size_t i, const Value *row) {
            sums.add_row(i, row);
            if (triangle) triangle->add_row(i, row);
        });
        quality_ = sums.result(phase.poll);
        if (triangle) test_ = test_discrepancy(*triangle, groups_, values_.size(), weights, settings_, phase.poll);
        return summary;
    }

    void finish(const sequence_layout &, const sequence_data &) override {
        show_grouping(quality_, test_ ? &*test_ : nullptr, values_);
    }

    // STUB_asw .. STUB_hc, each test statistic and its p-value (STUB_..._p), missing where not computed.
    void save_scalars(const std::string &stub, const std::vector<int> &) const override {
        const auto save = [&](const char *suffix, std::optional<double> value) {
            save_scalar(stub, suffix, value ? host_number(*value) : SV_missval());
        };
        save("_asw", quality_.asw), save("_asww", quality_.asww), save("_ch", quality_.ch);
        save("_chsq", quality_.chsq), save("_r2", quality_.r2), save("_r2sq", quality_.r2sq);
        save("_pbc", quality_.pbc), save("_hg", quality_.hg), save("_hgsd", quality_.hgsd), save("_hc", quality_.hc);
        // without the test, each statistic and its p-value missing
        const auto save_tested = [&](const std::string &suffix, const tested_statistic discrepancy_result::*statistic) {
            save(suffix.c_str(), test_ ? ((*test_).*statistic).value : NAN);
            save((suffix + "_p").c_str(), test_ ? ((*test_).*statistic).p_value : std::nullopt);
        };
        save_tested("_pseudo_f", &discrepancy_result::pseudo_f);
        save_tested("_pseudo_bf", &discrepancy_result::pseudo_fbf); // _pseudo_fbf_p would pass 32 characters
        save_tested("_pseudo_r2", &discrepancy_result::pseudo_r2);
        save_tested("_bartlett", &discrepancy_result::bartlett);
        save_tested("_levene", &discrepancy_result::levene);
    }

private:
    discrepancy_settings settings_;
    std::vector<double> values_;         // the distinct groups as read, ascending
    std::vector<std::uint32_t> groups_;  // each sequence's group: its value's place in values_
    grouping_quality quality_;
    std::optional<discrepancy_result> test_; // none where the pairs do not fit in memory
};

} // namespace

std::unique_ptr<run_mode_steps> group_steps(const discrepancy_settings &settings) {
    return std::make_unique<group_mode>(settings);
}

} // namespace kelvane
