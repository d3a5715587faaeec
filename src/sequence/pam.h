// Partitioning around medoids on a small dissimilarity matrix: BUILD picks the
// medoids one at a time, each the one that lowers the cost most; then SWAP
// exchanges a medoid for a non-medoid as long as some exchange lowers the
// cost, each time the exchange that lowers it most (best improvement).
// Ties go to the lowest index: in BUILD the candidate, in SWAP the medoid
// given up, then the non-medoid taken.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "sequence/work_meter.h"

namespace kelvane {

struct pam_result {
    std::vector<std::size_t> medoids; // ascending
    double cost = 0;                  // the weighted sum of each member's distance to its nearest medoid
};

// d: n x n, row-major, symmetric with 0 on the diagonal; one weight per member;
// 1 <= k <= n. Each cost is summed in double over the members in index order,
// so a medoid set has one cost however it was reached, and SWAP, which only
// takes a strictly lower one, ends. BUILD weighs k x n candidates and each
// exchange SWAP looks for k x (n - k), every one over the n members: the meter
// hears of each candidate's n before its cost is summed.
pam_result partition_around_medoids(std::span<const float> d, std::span<const double> weights, std::size_t k,
                                    work_meter &meter);
// The same in double, for a `double` run's dissimilarities.
pam_result partition_around_medoids(std::span<const double> d, std::span<const double> weights, std::size_t k,
                                    work_meter &meter);

} // namespace kelvane
