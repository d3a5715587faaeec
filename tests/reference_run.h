// The run written out plainly in the tests: the alphabet, the transitions and
// costs in the plugin's single precision, or in double (`double`: Value =
// double), the weights scaled by the power of two that puts the largest in
// [1, 2), each pair summed in time order, and every file line printed with
// printf, to hold the fast paths against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane::test {

// The summary line of these dissimilarities, printed with printf (at least one value).
std::string summary_line(const std::vector<float> &values, int length);

template <typename Value>
class reference_run_of {
public:
    // One row per observation: T states, the weight, the identifier; every observation selected.
    // With a window m > 0 (`window=m`) each rate is its mean over the steps within m where its state occurs.
    explicit reference_run_of(const std::vector<std::vector<double>> &rows, std::uint64_t window = 0);

    std::size_t sequences() const { return states_.size(); }
    Value dissimilarity(std::size_t m, std::size_t n) const; // 0-based sequences
    double weight(std::size_t m) const { return weights_[m]; }
    int length() const { return length_; }
    // The sum over the time points, in the run's precision, of the largest cost at each.
    Value largest_dissimilarity() const;
    // d on the scale `norm` names ("maxdist", "yujianbo", "length"; empty: none), as the definitions
    // give it, in the run's precision.
    Value on_scale(const std::string &norm, Value d) const;

    std::string substitution_file() const;
    std::string distance_list() const;
    std::string identifier_file() const;

    // The transition quotient (with a window, the smoothed rate) printed for step s (1-based) from state a to b.
    Value rate(int step, int a, int b) const;
    Value cost(int t, int a, int b) const; // time point t, 1-based

private:
    int length_ = 0;
    std::uint64_t window_ = 0;
    std::vector<double> codes_;
    std::vector<std::vector<int>> states_;
    std::vector<double> identifiers_;
    std::vector<double> weights_;
    std::vector<std::vector<Value>> counts_, totals_; // per step
    std::vector<std::vector<double>> smoothed_;       // with a window: the rates per step
    std::vector<std::vector<Value>> costs_;           // per time point, states x states
};

using reference_run = reference_run_of<float>;
using double_reference_run = reference_run_of<double>;

// The first line where two texts differ, for a readable failure; empty when equal.
std::string first_difference(const std::string &actual, const std::string &expected);

} // namespace kelvane::test
