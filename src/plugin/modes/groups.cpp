// `groups`: every pair, and the quality of the grouping that the variable after
// the identifier holds (the ten indices and the discrepancy test), from one
// pass of the pairs at any N; with permutations= the pairs are also kept for the test.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>

#include "output/window/messages.h"
#include "output/window/results_window.h"
#include "plugin/host_results.h"
#include "plugin/matrix_checks.h"
#include "plugin/modes/group_scalars.h"
#include "plugin/modes/mode.h"
#include "sequence/discrepancy_analysis.h"
#include "sequence/grouping_quality.h"

namespace kelvane {

namespace {

// The indices and the test's statistics in the order of their scalars' table.
std::array<std::optional<double>, std::size(quality_index_names)> index_values(const grouping_quality &q) {
    return {q.asw, q.asww, q.ch, q.chsq, q.r2, q.r2sq, q.pbc, q.hg, q.hgsd, q.hc};
}

std::array<const tested_statistic *, std::size(discrepancy_statistic_scalars)> tested_values(
    const discrepancy_result &test) {
    return {&test.pseudo_f, &test.pseudo_fbf, &test.pseudo_r2, &test.bartlett, &test.levene};
}

class group_mode final : public passes_in_either_precision<group_mode> {
public:
    explicit group_mode(const discrepancy_settings &settings) : settings_(settings) {}

    void check_matrix_before_reading(const run_settings &settings) const override {
        check_pair_matrix(settings.matrix_name);
    }

    // Each distinct value a group, numbered in ascending order of the values.
    void read_trailing(const sequence_layout &layout, const sequence_data &data, break_poll &poll) override {
        const std::vector<double> values = read_group_values(layout, data.observations, poll);
        std::vector<double> &distinct = analysis_.values;
        distinct = values;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        analysis_.groups.reserve(values.size());
        for (const double value : values)
            analysis_.groups.push_back(static_cast<std::uint32_t>(
                std::lower_bound(distinct.begin(), distinct.end(), value) - distinct.begin()));
    }

    void check_after_scan(const run_settings &settings, const sequence_layout &layout,
                          const sequence_data &data) const override {
        if (analysis_.values.size() < 2) throw too_few_groups(analysis_.values.size());
        for (std::size_t k = 0; k < data.weights.size(); ++k)
            if (data.weights[k] < 0) throw negative_weight_for_groups(data.observations[k], layout.weight_variable());
        if (settings_.permutations > 0) {
            if (settings.in_double) check_triangle_fits<double>(data.observations.size());
            else check_triangle_fits<float>(data.observations.size());
        }
    }

    // The pairs the permutations hold, in the run's precision, within their budget.
    template <typename Value>
    static void check_triangle_fits(std::size_t observations) {
        const std::uint64_t largest = pair_triangle_of<Value>::largest_within();
        if (observations > largest) throw permutations_beyond_memory(observations, largest);
    }

    template <typename Value>
    run_summary pass_in(const pair_phase_of<Value> &phase) {
        // the indices count the weights as read, not on the scale the sums of the costs use
        std::vector<double> weights(phase.data.weights.size());
        for (std::size_t k = 0; k < weights.size(); ++k)
            weights[k] = std::ldexp(phase.data.weights[k], -phase.data.weight_exponent);
        const std::vector<std::uint32_t> &groups = analysis_.groups;
        const std::size_t group_count = analysis_.values.size();
        grouping_quality_sums_of<Value> sums(groups, group_count, weights, default_ranked_pairs_budget);
        // each permutation reads the pairs again; the observed grouping's test needs only the sums
        std::optional<pair_triangle_of<Value>> triangle;
        if (settings_.permutations > 0) triangle.emplace(phase.data.observations.size());
        const auto beside = [&](std::size_t i, const Value *row) {
            sums.add_row_to_own(i, row);
            if (triangle) triangle->add_row(i, row);
            return 0.0;
        };
        // each row's part in the earlier observations' sums is added on the thread that computed it
        const run_summary summary =
            every_pair(phase, {beside, [&](std::size_t i, const Value *, double) { sums.add_row_to_totals(i); },
                               [&](std::size_t i, const Value *row, double, std::size_t first, std::size_t end) {
                                   sums.add_row_to_earlier_columns(i, row, first, end);
                               }});
        analysis_.quality = sums.result(phase.poll, phase.team);
        analysis_.test = triangle ? test_discrepancy(*triangle, groups, group_count, weights, sums.half_total(),
                                                     settings_, phase.poll, phase.team)
                                  : observed_discrepancy(sums.own_group_sums(), groups, group_count, weights,
                                                         sums.half_total());
        if (triangle) triangle->release(phase.team);
        analysis_.permutations = settings_.permutations;
        // a double run ranks its pairs in 16 bytes each, so fewer of them
        analysis_.most_ranked = largest_ranked_observations(default_ranked_pairs_budget, sizeof(ranked_pair_of<Value>));
        return summary;
    }

    void finish(const sequence_layout &, const sequence_data &) override { show_grouping(analysis_); }

    // The names of group_scalars.h: each index, each statistic and its p-value, missing where not
    // computed, then the groups.
    void save_scalars(const std::string &stub, const std::vector<int> &) const override {
        const auto save = [&](std::string_view name, std::optional<double> value) {
            std::string suffix(1, '_');
            suffix += name;
            save_scalar(stub, suffix, value ? host_number(*value) : SV_missval());
        };
        const auto indices = index_values(analysis_.quality);
        for (std::size_t k = 0; k < indices.size(); ++k) save(quality_index_names[k], indices[k]);
        const auto tested = tested_values(analysis_.test);
        for (std::size_t k = 0; k < tested.size(); ++k) {
            const std::string_view scalar = discrepancy_statistic_scalars[k].scalar;
            save(scalar, tested[k]->value);
            save(std::string(scalar) + std::string(p_value_suffix), tested[k]->p_value);
        }
        save_group_scalars(save);
    }

    mode_result page_result() const override { return &analysis_; }

private:
    template <typename Save>
    void save_group_scalars(const Save &save) const {
        const std::vector<group_discrepancy> &groups = analysis_.test.groups;
        save(group_count_scalar, static_cast<double>(groups.size()));
        for (std::size_t g = 0; g < groups.size(); ++g) {
            const double columns[] = {analysis_.values[g], static_cast<double>(groups[g].observations),
                                      groups[g].weight, groups[g].discrepancy};
            static_assert(std::size(columns) == std::size(group_column_scalars));
            for (std::size_t c = 0; c < std::size(columns); ++c)
                save(std::string(group_column_scalars[c].scalar) + std::to_string(g + 1), columns[c]);
        }
    }

    discrepancy_settings settings_;
    grouping_analysis analysis_;
};

} // namespace

std::unique_ptr<run_mode_steps> group_steps(const discrepancy_settings &settings) {
    return std::make_unique<group_mode>(settings);
}

} // namespace kelvane
