// Weighted transitions between adjacent time points and the substitution costs
// they give: one symmetric single-precision matrix per time point.
#pragma once

#include <functional>
#include <vector>

#include "sequence/sequence_data.h"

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
    // The transition probability the costs use: 0 when the total is not positive.
    double probability(int from, int to) const;
    // The quotient as the substitution file prints it, unguarded, in single precision.
    float rate(int from, int to) const { return counts[index(from, to)] / totals[static_cast<std::size_t>(from)]; }

private:
    std::size_t index(int from, int to) const { return static_cast<std::size_t>(from) * states + to; }
};

class cost_matrices {
public:
    cost_matrices(int state_count, int length);

    int states() const { return states_; }
    int length() const { return length_; }
    // The matrix of time point t (1-based), row-major.
    const float *at(int t) const { return values_.data() + offset(t); }
    float *at(int t) { return values_.data() + offset(t); }

private:
    std::size_t offset(int t) const { return static_cast<std::size_t>(t - 1) * states_ * states_; }
    int states_;
    int length_;
    std::vector<float> values_;
};

// Called after each step s (1 to T-1) with that step's transitions; the matrices
// of times 1..s, and of T after the last step, are complete by then.
using step_observer = std::function<void(int step, const cost_matrices &, const transition_table &)>;

cost_matrices build_cost_matrices(const sequence_data &data, const step_observer &after_step);

} // namespace kelvane
