/*
 * Runs a pair kernel of one sequence against many packed into groups, giving dissimilarities a row
 * at a time. The constructor packs the whole data set once into slices, which the later row calls
 * only read. to_every shares one row's slices out over the team and fills a buffer held by the
 * object, so each call overwrites the row before. rows_in_block writes only to its caller's
 * memory, and among packs a group of its own for the chosen members.
 */
#include "sequence/distance_source.h"

#include <algorithm>

namespace kelvane {

namespace {

// Slices a piece of a row takes for the team: a few pieces per thread.
std::size_t slices_per_piece(std::size_t slices, std::size_t threads) {
    // With 4 threads and 40 slices this gives 16 pieces, so 3 slices each after rounding up, and
    // to_every then runs 14 pieces. One thread takes the whole row as one piece.
    const std::size_t pieces = threads == 1 ? 1 : std::min(4 * threads, slices);
    return std::max<std::size_t>(1, (slices + pieces - 1) / std::max<std::size_t>(pieces, 1));
}

} // namespace

// row_ is rounded up to whole groups, so what the kernel writes past the last sequence still lands
// inside it.
template <typename Value>
kernel_distances_of<Value>::kernel_distances_of(const sequence_data &data, const cost_matrices_of<Value> &costs,
                                                const row_kernel_entry_of<Value> &kernel, work_meter &meter,
                                                worker_team &team)
    : data_(data), kernel_(kernel), costs_(kernel.rows_for(costs)), meter_(meter), team_(team),
      row_(sequence_groups::groups_for(data.observations.size()) * sequence_groups::group_width) {
    const std::size_t count = data.observations.size();
    // Rounded up, and at least one slice, which stays empty when there are no sequences.
    slices_.resize(std::max<std::size_t>(1, (count + slice_sequences - 1) / slice_sequences));
    team.run(slices_.size(), [&](std::size_t s) { // regrouped a slice to a thread
        const std::size_t first = block_start(s), in_slice = block_start(s + 1) - first;
        slices_[s] = kernel.groups_for(data.length, in_slice);
        for (std::size_t m = first; m < first + in_slice; ++m) slices_[s].append(data.sequence(m));
    });
    slices_per_piece_ = slices_per_piece(slices_.size(), team.size());
}

// Slice s's part of sequence j's row, from out on (whole groups: a last slice part full writes past its sequences).
template <typename Value>
void kernel_distances_of<Value>::slice_row(std::size_t j, std::size_t s, Value *out) const {
    const std::size_t in_slice = block_start(s + 1) - block_start(s);
    kernel_.function(costs_, data_.sequence(j), slices_[s], sequence_groups::groups_for(in_slice), out);
}

template <typename Value>
const Value *kernel_distances_of<Value>::to_every(std::size_t j) {
    meter_.spent(row_work());
    const std::size_t pieces = (slices_.size() + slices_per_piece_ - 1) / slices_per_piece_;
    team_.run(pieces, [&](std::size_t p) {
        const std::size_t last = std::min(slices_.size(), (p + 1) * slices_per_piece_);
        // Only the last slice can be part full, so pieces write to separate ranges of row_ and
        // need no lock.
        for (std::size_t s = p * slices_per_piece_; s < last; ++s) slice_row(j, s, row_.data() + s * slice_sequences);
    });
    return row_.data();
}

template <typename Value>
void kernel_distances_of<Value>::rows_in_block(std::span<const std::size_t> rows, std::size_t b, Value *out) const {
    // The stride is slice_sequences even for a short last block, so out needs rows.size() full
    // strides.
    for (std::size_t r = 0; r < rows.size(); ++r) slice_row(rows[r], b, out + r * slice_sequences);
}

template <typename Value>
void kernel_distances_of<Value>::among(std::span<const std::uint32_t> members, Value *out) {
    const std::size_t n = members.size();
    sequence_groups group = kernel_.groups_for(data_.length, n);
    for (std::uint32_t m : members) group.append(data_.sequence(m));
    // The kernel writes whole groups but out's rows are exactly n apart, so writing there directly
    // could run past the end of the last row.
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
        // Copied out before the next to_every call reuses the row. With k = 3, sequence 2 against
        // column 1 goes to element 7.
        for (std::size_t m = 0; m < count; ++m) table[m * k + c] = row[m];
    }
    return table;
}

// The member templates are defined in this source file, so other files can link only against the
// precisions instantiated here.
template class kernel_distances_of<float>;
template class kernel_distances_of<double>;
template std::vector<float> distances_to(distance_source_of<float> &, std::span<const std::size_t>);
template std::vector<double> distances_to(distance_source_of<double> &, std::span<const std::size_t>);

} // namespace kelvane
