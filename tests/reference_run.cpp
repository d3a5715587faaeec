#include "reference_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "fixture.h"
#include "host/missing_value.h"

namespace kelvane::test {

namespace {

template <typename Value>
void append_block(std::string &text, const std::vector<Value> &values, std::size_t states) {
    for (std::size_t i = 0; i < states; ++i) {
        for (std::size_t j = 0; j < states; ++j) text += printed("%f ", values[i * states + j]);
        text += "\n";
    }
}

// The power of two that puts the largest weight's magnitude in [1, 2): only
// the weights' ratios count, and there their sums stay in single precision's range.
int weight_shift(const std::vector<double> &weights) {
    double largest = 0;
    for (double w : weights) largest = std::max(largest, std::fabs(w));
    int shift = 0;
    while (largest > 0 && std::ldexp(largest, shift) >= 2) --shift;
    while (largest > 0 && std::ldexp(largest, shift) < 1) ++shift;
    return shift;
}

} // namespace

std::string summary_line(const std::vector<float> &values, int length) {
    double total = 0;
    for (float d : values) total += d;
    const double mean = total / double(values.size());
    return printed("Basic statistics: min = %.2f", *std::min_element(values.begin(), values.end())) +
           printed(" max = %.2f", *std::max_element(values.begin(), values.end())) + printed(" mean = %.2f", mean) +
           printed(" mean per episode = %.2f", mean / length);
}

template <typename Value>
reference_run_of<Value>::reference_run_of(const std::vector<std::vector<double>> &rows, std::uint64_t window)
    : window_(window) {
    length_ = rows.empty() ? 0 : static_cast<int>(rows.front().size()) - 2;
    for (const auto &row : rows) {
        std::vector<int> sequence;
        for (int t = 0; t < length_; ++t) {
            auto found = std::find(codes_.begin(), codes_.end(), row[t]);
            sequence.push_back(static_cast<int>(found - codes_.begin()));
            if (found == codes_.end()) codes_.push_back(row[t]);
        }
        states_.push_back(sequence);
        identifiers_.push_back(row[length_ + 1]);
        weights_.push_back(row[length_]);
    }
    const std::size_t states = codes_.size();
    const int shift = weight_shift(weights_);
    for (int s = 0; s + 1 < length_; ++s) {
        std::vector<Value> counts(states * states), totals(states);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const double weight = std::ldexp(rows[k][length_], shift);
            Value &count = counts[states_[k][s] * states + states_[k][s + 1]];
            count = static_cast<Value>(count + weight);
            totals[states_[k][s]] = static_cast<Value>(totals[states_[k][s]] + weight);
        }
        counts_.push_back(counts);
        totals_.push_back(totals);
    }
    auto quotient = [&](int s, std::size_t i, std::size_t j) {
        const double total = totals_[s][i];
        return total > 0 ? counts_[s][i * states + j] / total : 0.0;
    };
    // The mean of the quotients of the steps v with |v - s| <= m where i occurs, v ascending; 0 where none.
    auto mean_in_window = [&](int s, std::size_t i, std::size_t j) {
        double sum = 0;
        int steps = 0;
        for (int v = 0; v + 1 < length_; ++v)
            if (static_cast<std::uint64_t>(std::abs(v - s)) <= window_ && totals_[v][i] > 0) {
                sum += quotient(v, i, j);
                ++steps;
            }
        return steps == 0 ? 0.0 : sum / steps;
    };
    if (window_ > 0)
        for (int s = 0; s + 1 < length_; ++s) {
            smoothed_.emplace_back();
            for (std::size_t i = 0; i < states; ++i)
                for (std::size_t j = 0; j < states; ++j) smoothed_.back().push_back(mean_in_window(s, i, j));
        }
    auto probability = [&](int s, std::size_t i, std::size_t j) {
        return window_ > 0 ? smoothed_[s][i * states + j] : quotient(s, i, j);
    };
    costs_.assign(length_, std::vector<Value>(states * states, Value{0}));
    for (int t = 0; t < length_; ++t)
        for (std::size_t i = 0; i < states; ++i)
            for (std::size_t j = 0; j < i; ++j) {
                const int after = std::min(t, length_ - 2), before = t == 0 ? 0 : t - 1;
                const double out = probability(after, i, j) + probability(after, j, i);
                const double cost = t == 0 || t == length_ - 1
                                        ? 4 - (out + out)
                                        : 4 - (out + probability(before, i, j) + probability(before, j, i));
                costs_[t][i * states + j] = costs_[t][j * states + i] = static_cast<Value>(cost);
            }
}

template <typename Value>
Value reference_run_of<Value>::dissimilarity(std::size_t m, std::size_t n) const {
    Value d = 0;
    for (int t = 0; t < length_; ++t) {
        const int a = states_[m][t], b = states_[n][t];
        if (a != b) d += costs_[t][static_cast<std::size_t>(b) * codes_.size() + a];
    }
    return d;
}

template <typename Value>
Value reference_run_of<Value>::largest_dissimilarity() const {
    Value sum = 0;
    for (const auto &costs : costs_)
        if (!costs.empty()) sum += *std::max_element(costs.begin(), costs.end());
    return sum;
}

template <typename Value>
Value reference_run_of<Value>::on_scale(const std::string &norm, Value d) const {
    if (d == 0 || norm.empty()) return d;
    const Value largest = largest_dissimilarity();
    if (norm == "maxdist") return d / largest;
    if (norm == "yujianbo") return 2 * d / (largest + d);
    return d / static_cast<Value>(length());
}

template <typename Value>
Value reference_run_of<Value>::rate(int step, int a, int b) const {
    if (window_ > 0) return static_cast<Value>(smoothed_[step - 1][a * codes_.size() + b]);
    return counts_[step - 1][a * codes_.size() + b] / totals_[step - 1][a];
}

template <typename Value>
Value reference_run_of<Value>::cost(int t, int a, int b) const {
    return costs_[t - 1][a * codes_.size() + b];
}

template <typename Value>
std::string reference_run_of<Value>::substitution_file() const {
    std::string text;
    for (std::size_t k = 0; k < codes_.size(); ++k)
        text += "State No. " + std::to_string(k + 1) + ": " +
                (is_missing_value(codes_[k]) ? missing_code_text(codes_[k]) : printed("%.0f", codes_[k])) + " \n";
    if (window_ > 0)
        text += "Rates smoothed over a window of " + std::to_string(window_) +
                (window_ == 1 ? " time point" : " time points") + " on either side \n";
    for (int s = 1; s < length_; ++s) {
        text += "Substitution costs for " + std::to_string(s) + " \n";
        append_block(text, costs_[s - 1], codes_.size());
        if (s == length_ - 1) {
            text += "Substitution costs for " + std::to_string(length_) + " \n";
            append_block(text, costs_[length_ - 1], codes_.size());
        }
        text += "Transition matrix for " + std::to_string(s) + " -> " + std::to_string(s + 1) + "  \n";
        std::vector<Value> rates;
        for (std::size_t i = 0; i < codes_.size(); ++i)
            for (std::size_t j = 0; j < codes_.size(); ++j) rates.push_back(rate(s, int(i), int(j)));
        append_block(text, rates, codes_.size());
    }
    return text;
}

template <typename Value>
std::string reference_run_of<Value>::distance_list() const {
    std::string text;
    char line[128];
    for (std::size_t m = 1; m < sequences(); ++m)
        for (std::size_t n = 0; n < m; ++n) {
            std::snprintf(line, sizeof line, "%u %u %f \n", unsigned(m + 1), unsigned(n + 1),
                          double(dissimilarity(m, n)));
            text += line;
        }
    return text;
}

template <typename Value>
std::string reference_run_of<Value>::identifier_file() const {
    std::string text;
    for (std::size_t k = 0; k < identifiers_.size(); ++k)
        text += std::to_string(k + 1) + " " + printed("%20.0f", identifiers_[k]) + " \n";
    return text;
}

template class reference_run_of<float>;
template class reference_run_of<double>;

std::string first_difference(const std::string &actual, const std::string &expected) {
    if (actual == expected) return {};
    std::istringstream a(actual), e(expected);
    std::string line_a, line_e;
    for (int line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(a, line_a));
        const bool more_e = static_cast<bool>(std::getline(e, line_e));
        if (!more_a && !more_e) return "texts differ only in their last line ending";
        if (line_a != line_e || more_a != more_e)
            return "line " + std::to_string(line) + ": got \"" + (more_a ? line_a : "<end>") + "\", expected \"" +
                   (more_e ? line_e : "<end>") + "\"";
    }
}

} // namespace kelvane::test
