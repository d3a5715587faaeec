#include "sequence/discrepancy_analysis.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <utility>

#include "sequence/dissimilarity.h"
#include "sequence/grouping_quality.h"
#include "sequence/random_draws.h"

namespace kelvane {

template <typename Value>
std::uint64_t pair_triangle_of<Value>::bytes(std::uint64_t observations) {
    return pair_count(observations) * sizeof(Value);
}

template <typename Value>
std::uint64_t pair_triangle_of<Value>::largest_within(std::uint64_t budget_bytes) {
    std::uint64_t low = 1, high = std::uint64_t{1} << 31; // 2^31 observations: about 2^63 bytes
    while (low < high) {
        const std::uint64_t middle = low + (high - low + 1) / 2;
        if (bytes(middle) <= budget_bytes) low = middle;
        else high = middle - 1;
    }
    return low;
}

template <typename Value>
std::optional<pair_triangle_of<Value>> pair_triangle_of<Value>::within_budget(std::size_t observations,
                                                                              std::uint64_t budget_bytes) {
    if (observations > largest_within(budget_bytes)) return std::nullopt; // no product to overflow
    return pair_triangle_of(observations);
}

template <typename Value>
pair_triangle_of<Value>::pair_triangle_of(std::size_t observations)
    : observations_(observations), pairs_(pair_count(observations)) {}

template <typename Value>
void pair_triangle_of<Value>::add_row(std::size_t i, const Value *row) {
    std::copy(row, row + i, pairs_.begin() + static_cast<std::ptrdiff_t>(i * (i - 1) / 2));
}

template class pair_triangle_of<float>;
template class pair_triangle_of<double>;

namespace {

enum statistic { pseudo_f, pseudo_fbf, pseudo_r2, bartlett, levene, statistic_count };
using statistic_values = std::array<double, statistic_count>;

// Labellings summed in one pass over the pairs, when there are permutations.
constexpr std::size_t lanes_per_pass = 8;
// A pair summed into one labelling's groups costs about as much as 16 time points of a pair in the kernels.
constexpr std::uint64_t units_per_labelled_pair = 16;

// Every labelling's sums of w_j d_ij over j in i's own group: labels and sums
// are N x L, observation-major, so that each pair is read once for L labellings.
// They are summed as grouping_quality_sums sums them, j below i first, then
// the later rows, other groups adding an exact 0: the observed labelling
// gives the same bits there and here.
template <std::size_t L, typename Pairs>
void sum_to_own_groups(const Pairs &pairs, const std::uint64_t *labels, const double *weights, double *own) {
    const std::size_t count = pairs.observations();
    std::fill(own, own + count * L, 0.0);
    for (std::size_t i = 1; i < count; ++i) {
        const auto *row = pairs.row(i);
        const std::uint64_t *labels_i = labels + i * L;
        const double wi = weights[i];
        double to_own[L] = {};
        for (std::size_t j = 0; j < i; ++j) {
            const std::uint64_t d = std::bit_cast<std::uint64_t>(static_cast<double>(row[j]));
            const double wj = weights[j];
            const std::uint64_t *labels_j = labels + j * L;
            double *own_j = own + j * L;
            for (std::size_t b = 0; b < L; ++b) {
                // d where the labels match, else +0, without a branch: the labels are unpredictable
                const double same = std::bit_cast<double>(d & (0 - std::uint64_t{labels_j[b] == labels_i[b]}));
                to_own[b] += wj * same;
                own_j[b] += wi * same;
            }
        }
        std::copy(to_own, to_own + L, own + i * L); // nothing has reached it before its own row
    }
}

// Half the sum over ordered pairs of w_i w_j d_ij, summed as grouping_quality_sums sums it.
template <typename Pairs>
double half_total(const Pairs &pairs, const double *weights) {
    double total = 0;
    for (std::size_t i = 1; i < pairs.observations(); ++i) {
        const auto *row = pairs.row(i);
        double row_total = 0;
        for (std::size_t j = 0; j < i; ++j) row_total += weights[j] * static_cast<double>(row[j]);
        total += weights[i] * row_total;
    }
    return total;
}

// One labelling's statistics from its sums to own groups.
class labelling_statistics {
public:
    labelling_statistics(std::span<const double> weights, std::size_t group_count, double half_total)
        : weights_(weights), group_count_(group_count), half_total_(half_total) {}

    // own[i * stride] is observation i's sum to its group under `labels`.
    statistic_values of(const std::uint32_t *labels, const double *own, std::size_t stride,
                  std::vector<group_discrepancy> *groups = nullptr) const {
        const pair_sums sums = group_sums(labels, own, stride);
        const variance_decomposition parts = decompose(sums);
        std::vector<double> discrepancies(group_count_);
        for (std::size_t g = 0; g < group_count_; ++g)
            discrepancies[g] = sums.within[g] / (2 * sums.group_weights[g]) / sums.group_weights[g];
        if (groups) *groups = group_table(labels, sums, discrepancies);
        statistic_values t;
        t[pseudo_f] = parts.f_ratio(group_count_, sums.weight);
        t[pseudo_r2] = parts.r_squared();
        t[pseudo_fbf] = brown_forsythe(parts, sums, discrepancies);
        t[bartlett] = bartlett_ratio(sums, discrepancies);
        t[levene] = levene_ratio(labels, own, stride, sums, discrepancies);
        return t;
    }

private:
    pair_sums group_sums(const std::uint32_t *labels, const double *own, std::size_t stride) const {
        pair_sums sums;
        sums.total = 2 * half_total_;
        sums.group_weights.assign(group_count_, 0.0);
        sums.within.assign(group_count_, 0.0);
        for (std::size_t i = 0; i < weights_.size(); ++i) {
            sums.weight += weights_[i];
            sums.group_weights[labels[i]] += weights_[i];
            sums.within[labels[i]] += weights_[i] * own[i * stride];
        }
        return sums;
    }

    std::vector<group_discrepancy> group_table(const std::uint32_t *labels, const pair_sums &sums,
                                               const std::vector<double> &discrepancies) const {
        std::vector<group_discrepancy> table(group_count_);
        for (std::size_t i = 0; i < weights_.size(); ++i) ++table[labels[i]].observations;
        for (std::size_t g = 0; g < group_count_; ++g) {
            table[g].weight = sums.group_weights[g];
            table[g].discrepancy = discrepancies[g];
        }
        return table;
    }

    double brown_forsythe(const variance_decomposition &parts, const pair_sums &sums,
                          const std::vector<double> &discrepancies) const {
        double denominator = 0;
        for (std::size_t g = 0; g < group_count_; ++g)
            denominator += (1 - sums.group_weights[g] / sums.weight) * discrepancies[g];
        return parts.between() / denominator;
    }

    double bartlett_ratio(const pair_sums &sums, const std::vector<double> &discrepancies) const {
        const double residual = sums.weight - static_cast<double>(group_count_); // W - G
        double pooled = 0, logs = 0, inverses = 0;
        for (std::size_t g = 0; g < group_count_; ++g) {
            const double freedom = sums.group_weights[g] - 1;
            pooled += freedom * discrepancies[g];
            logs += freedom * std::log(discrepancies[g]);
            inverses += 1 / freedom;
        }
        const double statistic = residual * std::log(pooled / residual) - logs;
        const double correction =
            1 + (inverses - 1 / residual) / (3 * (static_cast<double>(group_count_) - 1));
        return statistic / correction;
    }

    // The F ratio of each observation's distance to its group's centre,
    // z_i = own_i / W_g - s²_g; observations of weight 0 add nothing.
    double levene_ratio(const std::uint32_t *labels, const double *own, std::size_t stride, const pair_sums &sums,
                        const std::vector<double> &discrepancies) const {
        const std::size_t count = weights_.size();
        std::vector<double> z(count, 0.0), group_means(group_count_, 0.0);
        double mean = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (weights_[i] == 0) continue;
            const std::uint32_t g = labels[i];
            z[i] = own[i * stride] / sums.group_weights[g] - discrepancies[g];
            mean += weights_[i] * z[i];
            group_means[g] += weights_[i] * z[i];
        }
        mean /= sums.weight;
        for (std::size_t g = 0; g < group_count_; ++g) group_means[g] /= sums.group_weights[g];
        double total = 0, within = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (weights_[i] == 0) continue;
            const double from_all = z[i] - mean, from_group = z[i] - group_means[labels[i]];
            total += weights_[i] * from_all * from_all;
            within += weights_[i] * from_group * from_group;
        }
        const double groups = static_cast<double>(group_count_);
        return ((total - within) / (groups - 1)) / (within / (sums.weight - groups));
    }

    std::span<const double> weights_;
    std::size_t group_count_;
    double half_total_;
};

// One pass over the pairs: L labellings, each lane's sums to its own groups.
template <std::size_t L>
struct labelling_pass {
    std::size_t lanes = 0;                          // the labellings in use, at most L
    std::vector<std::vector<std::uint32_t>> lane_labels;
    std::vector<std::uint64_t> labels;              // interleaved: labels[i * L + b]
    std::vector<double> own;                        // interleaved likewise
};

// The labellings, the observed one first and then each permutation of the
// one before, L at a time: drawn in order on one thread, summed over the pairs
// pass by pass on any, each pass's statistics then taken in order.
template <std::size_t L, typename Pairs>
class permutation_runs {
public:
    permutation_runs(const Pairs &pairs, std::span<const std::uint32_t> groups,
                     const labelling_statistics &statistics, std::span<const double> weights, std::uint64_t seed)
        : pairs_(pairs), statistics_(statistics), weights_(weights), generator_(seed), count_(pairs.observations()),
          current_(groups.begin(), groups.end()) {}

    // The next `lanes` labellings (at most L) into the pass; the first call's first is the observed one.
    void draw(labelling_pass<L> &pass, std::size_t lanes) {
        pass.lanes = lanes;
        pass.lane_labels.resize(L);
        pass.labels.resize(count_ * L);
        pass.own.resize(count_ * L);
        for (std::size_t b = 0; b < L; ++b) {
            if (b < lanes && !(first_drawn_ && b == 0)) shuffle(current_, generator_);
            if (b < lanes) pass.lane_labels[b] = current_; // lanes past the last repeat it, unread
            for (std::size_t i = 0; i < count_; ++i) pass.labels[i * L + b] = current_[i];
        }
        first_drawn_ = false;
    }

    // Safe on several threads at once, each with its own pass.
    void sum(labelling_pass<L> &pass) const {
        sum_to_own_groups<L>(pairs_, pass.labels.data(), weights_.data(), pass.own.data());
    }

    std::vector<statistic_values> statistics(const labelling_pass<L> &pass,
                                             std::vector<group_discrepancy> *observed_groups) {
        std::vector<statistic_values> result;
        for (std::size_t b = 0; b < pass.lanes; ++b)
            result.push_back(statistics_.of(pass.lane_labels[b].data(), pass.own.data() + b, L,
                                            first_taken_ && b == 0 ? observed_groups : nullptr));
        first_taken_ = false;
        return result;
    }

private:
    const Pairs &pairs_;
    const labelling_statistics &statistics_;
    std::span<const double> weights_;
    splitmix64 generator_;
    std::size_t count_;
    std::vector<std::uint32_t> current_;
    bool first_drawn_ = true, first_taken_ = true;
};

std::array<tested_statistic *, statistic_count> tested_statistics(discrepancy_result &result) {
    return {&result.pseudo_f, &result.pseudo_fbf, &result.pseudo_r2, &result.bartlett, &result.levene};
}

void set_values(discrepancy_result &result, const statistic_values &values) {
    const std::array<tested_statistic *, statistic_count> tested = tested_statistics(result);
    for (std::size_t s = 0; s < statistic_count; ++s) tested[s]->value = values[s];
}

template <std::size_t L, typename Pairs>
discrepancy_result run_permutations(const Pairs &pairs, std::span<const std::uint32_t> groups,
                                    const labelling_statistics &statistics, std::span<const double> weights,
                                    const discrepancy_settings &settings, work_meter &meter, worker_team &team) {
    discrepancy_result result;
    const std::uint64_t pair_count = static_cast<std::uint64_t>(pairs.observations()) *
                                     (pairs.observations() > 0 ? pairs.observations() - 1 : 0) / 2;
    permutation_runs<L, Pairs> runs(pairs, groups, statistics, weights, settings.seed);
    const std::size_t labellings = std::max<std::size_t>(settings.permutations, 1);
    statistic_values observed{};
    std::array<std::size_t, statistic_count> at_least{};
    // a pass for each thread at a time, the meter told of them all before they are made
    std::vector<labelling_pass<L>> passes(team.size());
    for (std::size_t done = 0; done < labellings;) {
        std::size_t in_batch = 0;
        for (std::size_t drawn = done; in_batch < passes.size() && drawn < labellings; ++in_batch) {
            const std::size_t lanes = std::min(L, labellings - drawn);
            runs.draw(passes[in_batch], lanes);
            drawn += lanes;
        }
        meter.spent(pair_count * units_per_labelled_pair * L * in_batch);
        team.run(in_batch, [&](std::size_t p) { runs.sum(passes[p]); });
        for (std::size_t p = 0; p < in_batch; ++p)
            for (const statistic_values &t : runs.statistics(passes[p], &result.groups)) {
                if (done++ == 0) observed = t;
                for (std::size_t s = 0; s < statistic_count; ++s) at_least[s] += t[s] >= observed[s];
            }
    }
    set_values(result, observed);
    if (settings.permutations == 0) return result;
    const std::array<tested_statistic *, statistic_count> tested = tested_statistics(result);
    for (std::size_t s = 0; s < statistic_count; ++s) {
        tested[s]->p_value = std::isnan(observed[s]) ? observed[s]
                                                     : static_cast<double>(at_least[s]) /
                                                           static_cast<double>(settings.permutations);
    }
    return result;
}

} // namespace

discrepancy_result observed_discrepancy(std::span<const double> own_group_sums, std::span<const std::uint32_t> groups,
                                        std::size_t group_count, std::span<const double> weights, double half_total) {
    discrepancy_result result;
    const labelling_statistics statistics(weights, group_count, half_total);
    set_values(result, statistics.of(groups.data(), own_group_sums.data(), 1, &result.groups));
    return result;
}

template <typename Value>
discrepancy_result test_discrepancy(const pair_triangle_of<Value> &pairs, std::span<const std::uint32_t> groups,
                                    std::size_t group_count, std::span<const double> weights,
                                    const discrepancy_settings &settings, work_meter &meter, worker_team &team) {
    const labelling_statistics statistics(weights, group_count, half_total(pairs, weights.data()));
    if (settings.permutations <= 1)
        return run_permutations<1>(pairs, groups, statistics, weights, settings, meter, team);
    return run_permutations<lanes_per_pass>(pairs, groups, statistics, weights, settings, meter, team);
}

template discrepancy_result test_discrepancy(const pair_triangle_of<float> &, std::span<const std::uint32_t>,
                                             std::size_t, std::span<const double>, const discrepancy_settings &,
                                             work_meter &, worker_team &);
template discrepancy_result test_discrepancy(const pair_triangle_of<double> &, std::span<const std::uint32_t>,
                                             std::size_t, std::span<const double>, const discrepancy_settings &,
                                             work_meter &, worker_team &);

} // namespace kelvane
