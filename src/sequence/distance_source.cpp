#include "sequence/distance_source.h"

#include <algorithm>

namespace kelvane {

namespace {

// Slices of a row for the team: a few per thread, each at least a few groups.
std::size_t sequences_per_slice(std::size_t sequences, std::size_t threads) {
    constexpr std::size_t width = sequence_groups::group_width, fewest_groups = 16;
    const std::size_t groups = sequence_groups::groups_for(sequences);
    const std::size_t slices = threads == 1 ? 1 : std::max<std::size_t>(1, std::min(4 * threads, groups / fewest_groups));
    return std::max<std::size_t>(1, (groups + slices - 1) / slices) * width;
}

} // namespace

template <typename Value>
kernel_distances_of<Value>::kernel_distances_of(const sequence_data &data, const cost_matrices_of<Value> &costs,
                                                const row_kernel_entry_of<Value> &kernel, work_meter &meter,
                                                worker_team &team)
    : data_(data), kernel_(kernel), costs_(kernel.rows_for(costs)), meter_(meter), team_(team),
      slice_sequences_(sequences_per_slice(data.observations.size(), team.size())),
      row_(sequence_groups::groups_for(data.observations.size()) * sequence_groups::group_width) {
    const std::size_t count = data.observations.size();
    for (std::size_t first = 0; first < count || slices_.empty(); first += slice_sequences_) {
        const std::size_t in_slice = std::min(slice_sequences_, count - first);
        slices_.push_back(kernel.groups_for(data.length, in_slice));
        for (std::size_t m = first; m < first + in_slice; ++m) slices_.back().append(data.sequence(m));
    }
}

template <typename Value>
const Value *kernel_distances_of<Value>::to_every(std::size_t j) {
    meter_.spent(index_table_size(size(), data_.length));
    const state_index *sequence = data_.sequence(j);
    const std::size_t count = size();
    team_.run(slices_.size(), [&](std::size_t s) {
        const std::size_t first = s * slice_sequences_;
        kernel_.function(costs_, sequence, slices_[s], sequence_groups::groups_for(std::min(slice_sequences_, count - first)),
                         row_.data() + first);
    });
    return row_.data();
}

template <typename Value>
void kernel_distances_of<Value>::among(std::span<const std::uint32_t> members, Value *out) {
    const std::size_t n = members.size();
    sequence_groups group = kernel_.groups_for(data_.length, n);
    for (std::uint32_t m : members) group.append(data_.sequence(m));
    std::vector<Value> row(sequence_groups::groups_for(n) * sequence_groups::group_width);
    for (std::size_t a = 0; a < n; ++a) {
        meter_.spent(index_table_size(n, data_.length)); // a row at a time: a large sample takes a while
        kernel_.function(costs_, data_.sequence(members[a]), group, sequence_groups::groups_for(n), row.data());
        std::copy(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n), out + a * n);
    }
}

template <typename Value>
std::vector<Value> distances_to(distance_source_of<Value> &d, std::span<const std::size_t> columns) {
    const std::size_t count = d.size(), k = columns.size();
    std::vector<Value> table(count * k);
    for (std::size_t c = 0; c < k; ++c) {
        const Value *row = d.to_every(columns[c]);
        for (std::size_t m = 0; m < count; ++m) table[m * k + c] = row[m];
    }
    return table;
}

template class kernel_distances_of<float>;
template class kernel_distances_of<double>;
template std::vector<float> distances_to(distance_source_of<float> &, std::span<const std::size_t>);
template std::vector<double> distances_to(distance_source_of<double> &, std::span<const std::size_t>);

} // namespace kelvane
