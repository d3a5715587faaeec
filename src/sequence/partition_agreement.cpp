#include "sequence/partition_agreement.h"

#include <vector>

namespace kelvane {

namespace {

double pairs_of(double x) { return x * (x - 1) / 2; }

} // namespace

partition_agreement compare_partitions(std::span<const std::uint32_t> first, std::size_t first_groups,
                                       std::span<const std::uint32_t> second, std::size_t second_groups,
                                       std::span<const double> weights) {
    crossed_weights crossed(first_groups, second_groups);
    for (std::size_t m = 0; m < weights.size(); ++m) crossed.add(first[m], second[m], weights[m]);
    return crossed.agreement();
}

partition_agreement crossed_weights::agreement() const {
    double cell_pairs = 0, cell_squares = 0, row_pairs = 0, row_squares = 0, column_pairs = 0, column_squares = 0;
    for (double n : table_) {
        cell_pairs += pairs_of(n);
        cell_squares += n * n;
    }
    for (double n : rows_) {
        row_pairs += pairs_of(n);
        row_squares += n * n;
    }
    for (double n : columns_) {
        column_pairs += pairs_of(n);
        column_squares += n * n;
    }
    const double expected = row_pairs * column_pairs / pairs_of(total_);
    const double maximum = (row_pairs + column_pairs) / 2;
    return {(cell_pairs - expected) / (maximum - expected), cell_squares / (row_squares + column_squares - cell_squares)};
}

} // namespace kelvane
