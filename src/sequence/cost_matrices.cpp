#include "sequence/cost_matrices.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvane {

transition_table::transition_table(int state_count)
    : states(state_count), counts(static_cast<std::size_t>(state_count) * state_count),
      totals(static_cast<std::size_t>(state_count)) {}

void transition_table::clear() {
    std::fill(counts.begin(), counts.end(), 0.0f);
    std::fill(totals.begin(), totals.end(), 0.0f);
}

void transition_table::add(int from, int to, double weight) {
    float &count = counts[index(from, to)];
    count = static_cast<float>(count + weight);
    float &total = totals[static_cast<std::size_t>(from)];
    total = static_cast<float>(total + weight);
}

bool transition_table::finite() const {
    const auto is_finite = [](float value) { return std::isfinite(value); };
    return std::all_of(counts.begin(), counts.end(), is_finite) && std::all_of(totals.begin(), totals.end(), is_finite);
}

double transition_table::probability(int from, int to) const {
    double total = totals[static_cast<std::size_t>(from)];
    return total > 0 ? counts[index(from, to)] / total : 0.0; // false for NaN too
}

square_matrices::square_matrices(int state_count, int count)
    : states_(state_count), count_(count),
      values_(static_cast<std::size_t>(count < 0 ? 0 : count) * state_count * state_count) {}

namespace {

void count_step(const sequence_data &data, int step, transition_table &table) {
    table.clear();
    const std::size_t from = static_cast<std::size_t>(step - 1);
    for (std::size_t k = 0; k < data.observations.size(); ++k) {
        const state_index *sequence = data.sequence(k);
        table.add(sequence[from], sequence[from + 1], data.weights[k]);
    }
}

void set_symmetric(float *matrix, int states, int i, int j, double cost) {
    matrix[static_cast<std::size_t>(i) * states + j] = static_cast<float>(cost);
    matrix[static_cast<std::size_t>(j) * states + i] = static_cast<float>(cost);
}

// Costs of step s: time s from the transitions out of it (and into it, past the
// first step); after the last step, time T from the transitions into it.
void fill_costs(cost_matrices &costs, int step, const transition_table &current, const transition_table &previous) {
    const int states = costs.states();
    for (int i = 0; i < states; ++i) {
        for (int j = 0; j < i; ++j) {
            const double out = current.probability(i, j) + current.probability(j, i);
            const double cost = step == 1 ? 4 - (out + out)
                                          : 4 - (out + previous.probability(i, j) + previous.probability(j, i));
            set_symmetric(costs.at(step), states, i, j, cost);
            if (step_completes_last_time(step, costs.length()))
                set_symmetric(costs.at(costs.length()), states, i, j, 4 - (out + out));
        }
    }
}

void keep_rates(square_matrices &rates, int step, const transition_table &transitions) {
    float *out = rates.at(step);
    for (int i = 0; i < transitions.states; ++i)
        for (int j = 0; j < transitions.states; ++j) *out++ = transitions.rate(i, j);
}

// Negative weights whose totals nearly cancel give quotients without bound: a
// cost that T of could not be summed in single precision makes no dissimilarity.
int first_oversized_cost_time(const cost_matrices &costs) {
    const double limit = std::numeric_limits<float>::max() / static_cast<double>(costs.length());
    const std::size_t size = static_cast<std::size_t>(costs.states()) * costs.states();
    for (int t = 1; t <= costs.length(); ++t) {
        const float *matrix = costs.at(t);
        if (!std::all_of(matrix, matrix + size, [&](float cost) { return std::fabs(cost) <= limit; })) return t;
    }
    return 0;
}

} // namespace

cost_phase build_cost_matrices(const sequence_data &data, work_meter &meter) {
    const int states = data.alphabet.count();
    cost_phase phase{cost_matrices(states, data.length), square_matrices(states, data.length - 1)};
    transition_table current(states), previous(states);
    for (int step = 1; step < data.length; ++step) {
        if (step > 1) std::swap(current, previous);
        count_step(data, step, current);
        meter.spent(data.observations.size() * units_per_transition);
        if (!current.finite()) {
            phase.overflowing_step = step;
            return phase;
        }
        fill_costs(phase.costs, step, current, previous);
        keep_rates(phase.transition_rates, step, current);
    }
    phase.oversized_cost_time = first_oversized_cost_time(phase.costs);
    return phase;
}

} // namespace kelvane
