// Where row-at-a-time computations get their dissimilarities: the pair
// kernels over every sequence, or another source's put on a normalisation's scale.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sequence/cost_matrices.h"
#include "sequence/normalisation.h"
#include "sequence/pair_kernel.h"
#include "sequence/sequence_data.h"
#include "sequence/work_meter.h"
#include "sequence/worker_team.h"

namespace kelvane {

// Dissimilarities a row at a time, for what needs a few sequences against
// every one (references, medoids) and those among a few: one call per row,
// never per pair.
// Values in the run's precision: float, or double with `double`.
template <typename Value>
class distance_source_of {
public:
    using value_type = Value;

    virtual std::size_t size() const = 0;
    // The meter's units for one row against every sequence.
    virtual std::uint64_t row_work() const = 0;
    // d(j, i) for every i below size(); valid until the next call.
    virtual const Value *to_every(std::size_t j) = 0;
    // out[a * n + b] = d(members[a], members[b]), n = members.size().
    virtual void among(std::span<const std::uint32_t> members, Value *out) = 0;

    // The selection in blocks, for work the caller shares out over a team:
    // block b holds sequences block_start(b) to block_start(b + 1) - 1, at most
    // block_capacity(); block_start(blocks()) is size().
    virtual std::size_t blocks() const = 0;
    virtual std::size_t block_start(std::size_t b) const = 0;
    virtual std::size_t block_capacity() const = 0;
    // out[r * block_capacity() + i] = d(rows[r], block_start(b) + i) for i in the
    // block; computed on the calling thread alone, which may be any, several at
    // a time, and told to no meter (the caller tells it of the work beforehand).
    virtual void rows_in_block(std::span<const std::size_t> rows, std::size_t b, Value *out) const = 0;

protected:
    ~distance_source_of() = default;
};

using distance_source = distance_source_of<float>;

// The dissimilarities of the pair kernels, with the bits of a plain run's pairs;
// the meter hears of each row's work before it is computed. The blocks are
// slices of a few groups, whatever the team; a row is shared out over the team
// by runs of slices, each lane's pair computed as on one thread.
template <typename Value>
class kernel_distances_of final : public distance_source_of<Value> {
public:
    kernel_distances_of(const sequence_data &data, const cost_matrices_of<Value> &costs,
                        const row_kernel_entry_of<Value> &kernel, work_meter &meter, worker_team &team);

    std::size_t size() const override { return data_.observations.size(); }
    std::uint64_t row_work() const override { return index_table_size(size(), data_.length); }
    const Value *to_every(std::size_t j) override;
    void among(std::span<const std::uint32_t> members, Value *out) override;
    std::size_t blocks() const override { return slices_.size(); }
    std::size_t block_start(std::size_t b) const override { return std::min(b * slice_sequences, size()); }
    std::size_t block_capacity() const override { return slice_sequences; }
    void rows_in_block(std::span<const std::size_t> rows, std::size_t b, Value *out) const override;

    // Small enough that a slice and the rows against it stay in a core's cache.
    static constexpr std::size_t slice_sequences = 16 * sequence_groups::group_width;

private:
    void slice_row(std::size_t j, std::size_t s, Value *out) const;

    const sequence_data &data_;
    const row_kernel_entry_of<Value> &kernel_;
    cost_rows_of<Value> costs_;
    work_meter &meter_;
    worker_team &team_;
    std::vector<sequence_groups> slices_; // every sequence, slice after slice
    std::size_t slices_per_piece_;        // a few pieces per thread for each row
    std::vector<Value> row_;
};

using kernel_distances = kernel_distances_of<float>;

// Another source's dissimilarities, each normalised as a run's are; one
// without a finite value on the scale is thrown as a non_finite_normalised.
template <typename Value>
class normalised_distances_of final : public distance_source_of<Value> {
public:
    normalised_distances_of(distance_source_of<Value> &plain, const normalisation_scale_of<Value> &scale)
        : plain_(plain), scale_(scale), row_(plain.size()) {}

    std::size_t size() const override { return plain_.size(); }
    std::uint64_t row_work() const override { return plain_.row_work(); }
    const Value *to_every(std::size_t j) override {
        const Value *plain = plain_.to_every(j);
        if (const std::size_t i = normalise(plain, row_.size(), scale_, row_.data()); i < row_.size())
            throw non_finite_normalised{j, i, plain[i]};
        return row_.data();
    }
    void among(std::span<const std::uint32_t> members, Value *out) override {
        plain_.among(members, out);
        const std::size_t n = members.size();
        if (const std::size_t k = normalise(out, n * n, scale_, out); k < n * n)
            throw non_finite_normalised{members[k / n], members[k % n], out[k]};
    }
    std::size_t blocks() const override { return plain_.blocks(); }
    std::size_t block_start(std::size_t b) const override { return plain_.block_start(b); }
    std::size_t block_capacity() const override { return plain_.block_capacity(); }
    void rows_in_block(std::span<const std::size_t> rows, std::size_t b, Value *out) const override {
        plain_.rows_in_block(rows, b, out);
        const std::size_t first = block_start(b), length = block_start(b + 1) - first;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            Value *row = out + r * block_capacity();
            if (const std::size_t i = normalise(row, length, scale_, row); i < length)
                throw non_finite_normalised{rows[r], first + i, row[i]};
        }
    }

private:
    distance_source_of<Value> &plain_;
    normalisation_scale_of<Value> scale_;
    std::vector<Value> row_;
};

using normalised_distances = normalised_distances_of<float>;

// Every sequence against each of the given ones, m-major: element m * k + c
// is d(m, columns[c]); one row per column.
template <typename Value>
std::vector<Value> distances_to(distance_source_of<Value> &d, std::span<const std::size_t> columns);

} // namespace kelvane
