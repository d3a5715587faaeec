// Weighted transitions between adjacent time points and the substitution costs
// they give: one symmetric single-precision (or double) matrix per time point.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sequence/sequence_data.h"
#include "sequence/work_meter.h"
#include "sequence/worker_team.h"

namespace kelvane {

// Summed weights of one step s -> s+1, in single precision or (with `double`)
// in double: counts[a][b] in state a at s and b at s+1, totals[a] in state a at s.
template <typename Value>
struct transition_table_of {
    explicit transition_table_of(int state_count)
        : states(state_count), counts(static_cast<std::size_t>(state_count) * state_count),
          totals(static_cast<std::size_t>(state_count)) {}

    int states;
    std::vector<Value> counts;
    std::vector<Value> totals;

    void clear();
    void add(int from, int to, double weight);
    // False when a sum overflowed (or became not a number).
    bool finite() const;
    // The transition probability the costs use: 0 when the total is not positive.
    double probability(int from, int to) const;
    // The quotient as the substitution file prints it, unguarded, in the table's precision.
    Value rate(int from, int to) const { return counts[index(from, to)] / totals[static_cast<std::size_t>(from)]; }

private:
    std::size_t index(int from, int to) const { return static_cast<std::size_t>(from) * states + to; }
};

using transition_table = transition_table_of<float>;

// One states x states matrix per time point or step, row-major.
template <typename Value>
class square_matrices_of {
public:
    square_matrices_of(int state_count, int count)
        : states_(state_count), count_(count),
          values_(static_cast<std::size_t>(count < 0 ? 0 : count) * state_count * state_count) {}

    int states() const { return states_; }
    int count() const { return count_; }
    // Matrix k, 1-based.
    const Value *at(int k) const { return values_.data() + offset(k); }
    Value *at(int k) { return values_.data() + offset(k); }

private:
    std::size_t offset(int k) const { return static_cast<std::size_t>(k - 1) * states_ * states_; }
    int states_;
    int count_;
    std::vector<Value> values_;
};

using square_matrices = square_matrices_of<float>;

// The cost matrix of each time point 1..T.
template <typename Value>
class cost_matrices_of : public square_matrices_of<Value> {
public:
    cost_matrices_of(int state_count, int length) : square_matrices_of<Value>(state_count, length) {}
    int length() const { return this->count(); }
};

using cost_matrices = cost_matrices_of<float>;

// The last step, from T-1 to T, also gives the costs of time T.
constexpr bool step_completes_last_time(int step, int length) { return step == length - 1; }

// With `double`, the costs and rates in double: computed from sums in double throughout.
struct double_costs {
    cost_matrices_of<double> costs;
    square_matrices_of<double> transition_rates;
};

struct cost_phase {
    cost_matrices costs; // with `double`, rounded from in_double's (for the page)
    // Step s: the unguarded quotient of each transition from s to s+1, or with a window its smoothed rate.
    square_matrices transition_rates;
    std::uint64_t rate_window = 0;    // the steps on either side the rates are smoothed over; 0: none
    int overflowing_step = 0;         // the first step whose weighted sums overflow; 0: none, and only then complete
    int oversized_cost_time = 0;      // the first time point with a cost whose T-fold sum could overflow; 0: none
    std::optional<double_costs> in_double; // with `double`: what the run uses; none: the single-precision ones

    // The costs the pairs are summed from, in that precision (double: only with in_double).
    template <typename Value>
    const cost_matrices_of<Value> &costs_in() const {
        if constexpr (sizeof(Value) == sizeof(float)) return costs;
        else return in_double->costs;
    }
};

// With a rate window m > 0 each step u's rates are the mean of those of the steps
// v in [u - m, u + m] (within 1..T-1) where the state left has a positive total,
// summed in double over v ascending; 0 where there is none. With in_double the
// weighted sums too are in double, and so are the costs. The team counts the
// steps' transitions, each step's on one thread.
cost_phase build_cost_matrices(const sequence_data &data, std::uint64_t rate_window, work_meter &meter,
                               worker_team &team, bool in_double = false);

// The first time point with a cost whose length()-fold sum could overflow single precision; 0: none.
template <typename Value>
int first_oversized_cost_time(const cost_matrices_of<Value> &costs);

} // namespace kelvane
