// Weighted transitions between adjacent time points and the substitution costs
// they give: one symmetric single-precision matrix per time point.
#pragma once

#include <cstdint>
#include <vector>

#include "sequence/sequence_data.h"
#include "sequence/work_meter.h"

namespace kelvane {

// Summed weights of one step s -> s+1: counts[a][b] in state a at s and b at
// s+1, totals[a] in state a at s.
struct transition_table {
    explicit transition_table(int state_count);

    int states;
    std::vector<float> counts;
    std::vector<float> totals;

    void clear();
    void add(int from, int to, double weight);
    // False when a sum overflowed single precision (or became not a number).
    bool finite() const;
    // The transition probability the costs use: 0 when the total is not positive.
    double probability(int from, int to) const;
    // The quotient as the substitution file prints it, unguarded, in single precision.
    float rate(int from, int to) const { return counts[index(from, to)] / totals[static_cast<std::size_t>(from)]; }

private:
    std::size_t index(int from, int to) const { return static_cast<std::size_t>(from) * states + to; }
};

// One states x states single-precision matrix per time point or step, row-major.
class square_matrices {
public:
    square_matrices(int state_count, int count);

    int states() const { return states_; }
    int count() const { return count_; }
    // Matrix k, 1-based.
    const float *at(int k) const { return values_.data() + offset(k); }
    float *at(int k) { return values_.data() + offset(k); }

private:
    std::size_t offset(int k) const { return static_cast<std::size_t>(k - 1) * states_ * states_; }
    int states_;
    int count_;
    std::vector<float> values_;
};

// The cost matrix of each time point 1..T.
class cost_matrices : public square_matrices {
public:
    cost_matrices(int state_count, int length) : square_matrices(state_count, length) {}
    int length() const { return count(); }
};

// The last step, from T-1 to T, also gives the costs of time T.
constexpr bool step_completes_last_time(int step, int length) { return step == length - 1; }

struct cost_phase {
    cost_matrices costs;
    // Step s: the unguarded quotient of each transition from s to s+1, or with a window its smoothed rate.
    square_matrices transition_rates;
    std::uint64_t rate_window = 0;    // the steps on either side the rates are smoothed over; 0: none
    int overflowing_step = 0;         // the first step whose weighted sums overflow; 0: none, and only then complete
    int oversized_cost_time = 0;      // the first time point with a cost whose T-fold sum could overflow; 0: none
};

// With a rate window m > 0 each step u's rates are the mean of those of the steps
// v in [u - m, u + m] (within 1..T-1) where the state left has a positive total,
// summed in double over v ascending; 0 where there is none.
cost_phase build_cost_matrices(const sequence_data &data, std::uint64_t rate_window, work_meter &meter);

// The first time point with a cost whose length()-fold sum could overflow single precision; 0: none.
int first_oversized_cost_time(const cost_matrices &costs);

} // namespace kelvane
