#include "sequence/cost_matrices.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvane {

template <typename Value>
void transition_table_of<Value>::clear() {
    std::fill(counts.begin(), counts.end(), Value{0});
    std::fill(totals.begin(), totals.end(), Value{0});
}

template <typename Value>
void transition_table_of<Value>::add(int from, int to, double weight) {
    Value &count = counts[index(from, to)];
    count = static_cast<Value>(count + weight);
    Value &total = totals[static_cast<std::size_t>(from)];
    total = static_cast<Value>(total + weight);
}

template <typename Value>
bool transition_table_of<Value>::finite() const {
    const auto is_finite = [](Value value) { return std::isfinite(value); };
    return std::all_of(counts.begin(), counts.end(), is_finite) && std::all_of(totals.begin(), totals.end(), is_finite);
}

template <typename Value>
double transition_table_of<Value>::probability(int from, int to) const {
    double total = totals[static_cast<std::size_t>(from)];
    return total > 0 ? counts[index(from, to)] / total : 0.0; // false for NaN too
}

template struct transition_table_of<float>;
template struct transition_table_of<double>;

namespace {

// The steps' weighted transitions, a round of steps at a time shared out over
// the team a batch to a piece (sized by the team, which changes no sum): one pass
// over the sequences fills the tables of a batch, so that each sequence's states
// come from memory once for them rather than once a step; each cell's weights are
// still added in the sequences' order, whichever thread counts its step.
template <typename Value>
class step_counter {
public:
    step_counter(const sequence_data &data, worker_team &team)
        : data_(data), team_(team),
          tables_(static_cast<std::size_t>(std::clamp(data.length - 1, 0, round)),
                  transition_table_of<Value>(data.alphabet.count())) {}

    // The table of `step` (1 to T - 1), counted with the steps after it when not at hand.
    const transition_table_of<Value> &counted(int step) {
        if (step < first_ || step >= end_) count_from(step);
        return tables_[static_cast<std::size_t>(step - first_)];
    }

private:
    static constexpr int largest_batch = 16, round = 256;

    // The round's steps in as few batches as keep the team busy: fewer passes over the states.
    void count_from(int first) {
        first_ = first;
        end_ = std::min(first + round, data_.length);
        const int threads = static_cast<int>(std::min<std::size_t>(team_.size(), round));
        const int batch = std::clamp((end_ - first_ + threads - 1) / threads, 1, largest_batch);
        const auto batches = static_cast<std::size_t>((end_ - first_ + batch - 1) / batch);
        team_.run(batches, [this, batch](std::size_t b) {
            const int begin = first_ + static_cast<int>(b) * batch;
            count_batch(begin, std::min(begin + batch, end_));
        });
    }

    void count_batch(int begin, int end) {
        transition_table_of<Value> *tables = tables_.data() + (begin - first_);
        for (int step = begin; step < end; ++step) tables[step - begin].clear();
        for (std::size_t k = 0; k < data_.observations.size(); ++k) {
            const state_index *sequence = data_.sequence(k);
            const double weight = data_.weights[k];
            for (int step = begin; step < end; ++step) tables[step - begin].add(sequence[step - 1], sequence[step], weight);
        }
    }

    const sequence_data &data_;
    worker_team &team_;
    std::vector<transition_table_of<Value>> tables_;
    int first_ = 0, end_ = 0; // the steps at hand
};

template <typename Value>
void set_symmetric(Value *matrix, int states, int i, int j, double cost) {
    matrix[static_cast<std::size_t>(i) * states + j] = static_cast<Value>(cost);
    matrix[static_cast<std::size_t>(j) * states + i] = static_cast<Value>(cost);
}

// Costs of step s: time s from the transitions out of it (and into it, past the
// first step); after the last step, time T from the transitions into it. Rates
// are a transition_table's quotients or a step_rates' smoothed ones.
template <typename Value, typename Rates>
void fill_costs(cost_matrices_of<Value> &costs, int step, const Rates &current, const Rates &previous) {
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

template <typename Value>
void keep_rates(square_matrices_of<Value> &rates, int step, const transition_table_of<Value> &transitions) {
    Value *out = rates.at(step);
    for (int i = 0; i < transitions.states; ++i)
        for (int j = 0; j < transitions.states; ++j) *out++ = transitions.rate(i, j);
}

// One step's transition rates in double, row-major by the state left.
class step_rates {
public:
    explicit step_rates(int state_count)
        : states_(state_count), values_(static_cast<std::size_t>(state_count) * state_count) {}
    int states() const { return states_; }
    double probability(int from, int to) const { return row(from)[to]; }
    const double *row(int from) const { return values_.data() + static_cast<std::size_t>(from) * states_; }
    double *row(int from) { return values_.data() + static_cast<std::size_t>(from) * states_; }

private:
    int states_;
    std::vector<double> values_;
};

// A step's rates as the costs use them, and which states it leaves.
struct observed_step {
    step_rates rates;
    std::vector<bool> occurs; // the state's weighted total at the step's start is positive
};

template <typename Value>
observed_step observed(const transition_table_of<Value> &table) {
    observed_step step{step_rates(table.states), std::vector<bool>(static_cast<std::size_t>(table.states))};
    for (int a = 0; a < table.states; ++a) {
        step.occurs[static_cast<std::size_t>(a)] = table.totals[static_cast<std::size_t>(a)] > 0;
        for (int b = 0; b < table.states; ++b) step.rates.row(a)[b] = table.probability(a, b);
    }
    return step;
}

// Each rate's mean over the steps first..last (1-based) where its state occurs,
// summed in step order so that every platform gives the same bits; 0 where none.
void smooth(const std::vector<observed_step> &steps, int first, int last, step_rates &mean) {
    const int states = mean.states();
    for (int a = 0; a < states; ++a) {
        double *sum = mean.row(a);
        std::fill(sum, sum + states, 0.0);
        int occurrences = 0;
        for (int v = first; v <= last; ++v) {
            const observed_step &step = steps[static_cast<std::size_t>(v - 1)];
            if (!step.occurs[static_cast<std::size_t>(a)]) continue;
            ++occurrences;
            const double *rates = step.rates.row(a);
            for (int b = 0; b < states; ++b) sum[b] += rates[b];
        }
        if (occurrences > 0)
            for (int b = 0; b < states; ++b) sum[b] /= occurrences;
    }
}

template <typename Value>
void keep_smoothed_rates(square_matrices_of<Value> &rates, int step, const step_rates &smoothed) {
    Value *out = rates.at(step);
    for (int i = 0; i < smoothed.states(); ++i)
        for (int j = 0; j < smoothed.states(); ++j) *out++ = static_cast<Value>(smoothed.probability(i, j));
}

// The step's weighted sums in `table`; false, with the step noted, when they overflowed.
template <typename Value>
bool counted_step(step_counter<Value> &counter, const sequence_data &data, int step, transition_table_of<Value> &table,
                  cost_phase &phase, work_meter &meter) {
    table = counter.counted(step);
    meter.spent(data.observations.size() * units_per_transition);
    if (table.finite()) return true;
    phase.overflowing_step = step;
    return false;
}

// Where a run's costs and rates go, in its precision.
template <typename Value>
struct cost_output {
    cost_matrices_of<Value> &costs;
    square_matrices_of<Value> &rates;
};

// Each step's costs from its own transitions, as they are counted.
template <typename Value>
void fill_step_costs(const sequence_data &data, cost_output<Value> out, cost_phase &phase, work_meter &meter,
                     worker_team &team) {
    const int states = data.alphabet.count();
    transition_table_of<Value> current(states), previous(states);
    step_counter<Value> counter(data, team);
    for (int step = 1; step < data.length; ++step) {
        if (step > 1) std::swap(current, previous);
        if (!counted_step(counter, data, step, current, phase, meter)) return;
        fill_costs(out.costs, step, current, previous);
        keep_rates(out.rates, step, current);
    }
}

// Every step counted first, then each step's costs from the rates smoothed over
// its window: (T - 1) S² doubles, and S² additions per step in each window.
template <typename Value>
void fill_smoothed_costs(const sequence_data &data, cost_output<Value> out, cost_phase &phase, work_meter &meter,
                         worker_team &team) {
    const int states = data.alphabet.count();
    const int last_step = std::max(data.length - 1, 0);
    std::vector<observed_step> steps;
    transition_table_of<Value> table(states);
    step_counter<Value> counter(data, team);
    for (int step = 1; step <= last_step; ++step) {
        if (!counted_step(counter, data, step, table, phase, meter)) return;
        steps.push_back(observed(table));
    }
    const auto reach = static_cast<int>(std::min(phase.rate_window, static_cast<std::uint64_t>(last_step)));
    step_rates current(states), previous(states);
    for (int step = 1; step <= last_step; ++step) {
        if (step > 1) std::swap(current, previous);
        const int first = std::max(1, step - reach), last = std::min(last_step, step + reach);
        smooth(steps, first, last, current);
        meter.spent(static_cast<std::uint64_t>(last - first + 1) * static_cast<std::uint64_t>(states) *
                    static_cast<std::uint64_t>(states));
        fill_costs(out.costs, step, current, previous);
        keep_smoothed_rates(out.rates, step, current);
    }
}

template <typename Value>
void fill_costs_and_rates(const sequence_data &data, cost_output<Value> out, cost_phase &phase, work_meter &meter,
                          worker_team &team) {
    if (phase.rate_window == 0)
        fill_step_costs(data, out, phase, meter, team);
    else
        fill_smoothed_costs(data, out, phase, meter, team);
}

// The matrices lie one after another.
void round_to_single(const square_matrices_of<double> &from, square_matrices &to) {
    const std::size_t size =
        static_cast<std::size_t>(from.states()) * from.states() * static_cast<std::size_t>(std::max(from.count(), 0));
    if (size > 0) std::transform(from.at(1), from.at(1) + size, to.at(1), [](double v) { return static_cast<float>(v); });
}

} // namespace

// Negative weights whose totals nearly cancel give quotients without bound: a
// cost that T of could not be summed in single precision makes no dissimilarity
// (in double too, so that every value keeps the files' widths).
template <typename Value>
int first_oversized_cost_time(const cost_matrices_of<Value> &costs) {
    const double limit = std::numeric_limits<float>::max() / static_cast<double>(costs.length());
    const std::size_t size = static_cast<std::size_t>(costs.states()) * costs.states();
    for (int t = 1; t <= costs.length(); ++t) {
        const Value *matrix = costs.at(t);
        if (!std::all_of(matrix, matrix + size, [&](Value cost) { return std::fabs(cost) <= limit; })) return t;
    }
    return 0;
}

template int first_oversized_cost_time(const cost_matrices_of<float> &);
template int first_oversized_cost_time(const cost_matrices_of<double> &);

cost_phase build_cost_matrices(const sequence_data &data, std::uint64_t rate_window, work_meter &meter,
                               worker_team &team, bool in_double) {
    const int states = data.alphabet.count();
    cost_phase phase{cost_matrices(states, data.length), square_matrices(states, data.length - 1), rate_window, 0, 0,
                     std::nullopt};
    if (!in_double) {
        fill_costs_and_rates(data, cost_output<float>{phase.costs, phase.transition_rates}, phase, meter, team);
        if (phase.overflowing_step == 0) phase.oversized_cost_time = first_oversized_cost_time(phase.costs);
        return phase;
    }
    double_costs &exact = phase.in_double.emplace(
        double_costs{cost_matrices_of<double>(states, data.length), square_matrices_of<double>(states, data.length - 1)});
    fill_costs_and_rates(data, cost_output<double>{exact.costs, exact.transition_rates}, phase, meter, team);
    if (phase.overflowing_step != 0) return phase;
    phase.oversized_cost_time = first_oversized_cost_time(exact.costs);
    round_to_single(exact.costs, phase.costs);
    round_to_single(exact.transition_rates, phase.transition_rates);
    return phase;
}

} // namespace kelvane
