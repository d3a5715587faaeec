// Where row-at-a-time computations get their dissimilarities: the pair
// kernels over every sequence, or another source's put on a normalisation's scale.
#pragma once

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
class distance_source {
public:
    virtual std::size_t size() const = 0;
    // d(j, i) for every i below size(); valid until the next call.
    virtual const float *to_every(std::size_t j) = 0;
    // out[a * n + b] = d(members[a], members[b]), n = members.size().
    virtual void among(std::span<const std::uint32_t> members, float *out) = 0;

protected:
    ~distance_source() = default;
};

// The dissimilarities of the pair kernels, with the bits of a plain run's pairs;
// the meter hears of each row's work before it is computed. A row is shared out
// over the team by slices of the groups, each lane's pair computed as on one thread.
class kernel_distances final : public distance_source {
public:
    kernel_distances(const sequence_data &data, const cost_matrices &costs, const row_kernel_entry &kernel,
                     work_meter &meter, worker_team &team);

    std::size_t size() const override { return data_.observations.size(); }
    const float *to_every(std::size_t j) override;
    void among(std::span<const std::uint32_t> members, float *out) override;

private:
    const sequence_data &data_;
    const row_kernel_entry &kernel_;
    cost_rows costs_;
    work_meter &meter_;
    worker_team &team_;
    std::size_t slice_sequences_;          // sequences a slice holds, a whole number of groups
    std::vector<sequence_groups> slices_;  // every sequence, slice after slice
    std::vector<float> row_;
};

// Another source's dissimilarities, each normalised as a run's are; one
// without a finite value on the scale is thrown as a non_finite_normalised.
class normalised_distances final : public distance_source {
public:
    normalised_distances(distance_source &plain, const normalisation_scale &scale)
        : plain_(plain), scale_(scale), row_(plain.size()) {}

    std::size_t size() const override { return plain_.size(); }
    const float *to_every(std::size_t j) override {
        const float *plain = plain_.to_every(j);
        if (const std::size_t i = normalise(plain, row_.size(), scale_, row_.data()); i < row_.size())
            throw non_finite_normalised{j, i, plain[i]};
        return row_.data();
    }
    void among(std::span<const std::uint32_t> members, float *out) override {
        plain_.among(members, out);
        const std::size_t n = members.size();
        if (const std::size_t k = normalise(out, n * n, scale_, out); k < n * n)
            throw non_finite_normalised{members[k / n], members[k % n], out[k]};
    }

private:
    distance_source &plain_;
    normalisation_scale scale_;
    std::vector<float> row_;
};

// Every sequence against each of the given ones, m-major: element m * k + c
// is d(m, columns[c]); one row per column.
std::vector<float> distances_to(distance_source &d, std::span<const std::size_t> columns);

} // namespace kelvane
