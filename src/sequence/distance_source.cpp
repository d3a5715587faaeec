#include "sequence/distance_source.h"

#include <algorithm>

namespace kelvane {

kernel_distances::kernel_distances(const sequence_data &data, const cost_matrices &costs,
                                   const row_kernel_entry &kernel, work_meter &meter)
    : data_(data), kernel_(kernel), costs_(kernel.rows_for(costs)), meter_(meter),
      everyone_(kernel.groups_for(data.length, data.observations.size())),
      row_(sequence_groups::groups_for(data.observations.size()) * sequence_groups::group_width) {
    for (std::size_t m = 0; m < data.observations.size(); ++m) everyone_.append(data.sequence(m));
}

const float *kernel_distances::to_every(std::size_t j) {
    meter_.spent(index_table_size(size(), data_.length));
    kernel_.function(costs_, data_.sequence(j), everyone_, sequence_groups::groups_for(size()), row_.data());
    return row_.data();
}

void kernel_distances::among(std::span<const std::uint32_t> members, float *out) {
    const std::size_t n = members.size();
    sequence_groups group = kernel_.groups_for(data_.length, n);
    for (std::uint32_t m : members) group.append(data_.sequence(m));
    std::vector<float> row(sequence_groups::groups_for(n) * sequence_groups::group_width);
    for (std::size_t a = 0; a < n; ++a) {
        meter_.spent(index_table_size(n, data_.length)); // a row at a time: a large sample takes a while
        kernel_.function(costs_, data_.sequence(members[a]), group, sequence_groups::groups_for(n), row.data());
        std::copy(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n), out + a * n);
    }
}

std::vector<float> distances_to(distance_source &d, std::span<const std::size_t> columns) {
    const std::size_t count = d.size(), k = columns.size();
    std::vector<float> table(count * k);
    for (std::size_t c = 0; c < k; ++c) {
        const float *row = d.to_every(columns[c]);
        for (std::size_t m = 0; m < count; ++m) table[m * k + c] = row[m];
    }
    return table;
}

} // namespace kelvane
