// Reading back what the plugin wrote to its substitution file: the states in
// its order, the cost matrix of every time point and the transition rates of
// every step.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvane::run_tool {

struct substitution_costs {
    std::vector<std::string> codes; // the state codes as written: "5", ".", ".a"
    int length = 0;                 // T
    std::vector<double> costs;      // T matrices of states × states, time 1 first
    std::vector<double> rates;      // T − 1 matrices, the step from s to s + 1 first; NaN where the file has nan

    int states() const { return static_cast<int>(codes.size()); }
    double cost(int t, int i, int j) const { return costs[index(t - 1, i, j)]; }
    double rate(int step, int from, int to) const { return rates[index(step - 1, from, to)]; }

private:
    std::size_t index(int block, int i, int j) const {
        const auto n = codes.size();
        return (static_cast<std::size_t>(block) * n + static_cast<std::size_t>(i)) * n + static_cast<std::size_t>(j);
    }
};

struct substitution_file_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The file of a run with sequences of `length` time points. Throws
// substitution_file_error naming the line when the file is not what the plugin
// writes: every cost block 1 to T and every transition block once.
substitution_costs read_substitution_file(const std::filesystem::path &path, int length);

} // namespace kelvane::run_tool
