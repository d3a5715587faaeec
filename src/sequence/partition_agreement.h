// How much two partitions of the same observations agree, on the table of
// their weights crossed: the adjusted Rand index and the Jaccard coefficient,
// and over candidates, how many agree with a reference at 0.8 or more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelvane {

struct partition_agreement {
    double adjusted_rand = 0; // with x (x - 1) / 2 in place of each count of pairs
    double jaccard = 0;       // sum of n_ab² / (sum of rows² + sum of columns² - sum of n_ab²)
};

// The table of two partitions' weights crossed, an observation at a time:
// every sum in the order the observations are added.
class crossed_weights {
public:
    crossed_weights(std::size_t first_groups, std::size_t second_groups)
        : second_groups_(second_groups), table_(first_groups * second_groups, 0.0), rows_(first_groups, 0.0),
          columns_(second_groups, 0.0) {}
    void add(std::uint32_t first, std::uint32_t second, double weight) {
        table_[first * second_groups_ + second] += weight;
        rows_[first] += weight;
        columns_[second] += weight;
        total_ += weight;
    }
    partition_agreement agreement() const;

private:
    std::size_t second_groups_;
    std::vector<double> table_, rows_, columns_;
    double total_ = 0;
};

// first[m] in 0..first_groups - 1, second[m] in 0..second_groups - 1, for every observation m.
partition_agreement compare_partitions(std::span<const std::uint32_t> first, std::size_t first_groups,
                                       std::span<const std::uint32_t> second, std::size_t second_groups,
                                       std::span<const double> weights);

constexpr double stable_agreement = 0.8;

// The candidates agreeing with the reference at stable_agreement or more, by each measure.
struct stability_counts {
    std::size_t ari08 = 0, jc08 = 0;
    void add(const partition_agreement &agreement) {
        ari08 += agreement.adjusted_rand >= stable_agreement;
        jc08 += agreement.jaccard >= stable_agreement;
    }
};

} // namespace kelvane
