#include "sequence/discrepancy_analysis.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELVANE_SWEEP_AVX2 1
#endif

#include "sequence/cpu_features.h"
#include "sequence/dissimilarity.h"
#include "sequence/grouping_quality.h"
#include "sequence/page_release.h"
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
    std::copy(row, row + i, pairs_.data() + i * (i - 1) / 2);
}

template <typename Value>
void pair_triangle_of<Value>::release(worker_team &team) {
    hand_back_pages(pairs_.all(), team);
    pairs_ = {};
}

template class pair_triangle_of<float>;
template class pair_triangle_of<double>;

namespace {

// One octet of lanes over row i's pairs with columns [first, end): the row's
// sums run on in `own_i`, each column's get wi times the same term.
template <typename Value>
void sum_octet_portable(const Value *row, std::size_t first, std::size_t end, const std::uint32_t *labels,
                        double *own, std::size_t stride, const std::uint32_t *labels_i, double *own_i,
                        const double *weights, double wi) {
    constexpr std::size_t L = labelling_sweep::octet;
    double to_own[L];
    std::copy(own_i, own_i + L, to_own);
    for (std::size_t j = first; j < end; ++j) {
        const std::uint64_t d = std::bit_cast<std::uint64_t>(static_cast<double>(row[j]));
        const double wj = weights[j];
        const std::uint32_t *labels_j = labels + j * stride;
        double *own_j = own + j * stride;
        for (std::size_t b = 0; b < L; ++b) {
            // d where the labels match, else +0, without a branch: the labels are unpredictable
            const double same = std::bit_cast<double>(d & (0 - std::uint64_t{labels_j[b] == labels_i[b]}));
            to_own[b] += wj * same;
            own_j[b] += wi * same;
        }
    }
    std::copy(to_own, to_own + L, own_i);
}

#ifdef KELVANE_SWEEP_AVX2
// The same products and sums as sum_octet_portable, four lanes to a register.
template <typename Value>
__attribute__((target("avx2"))) void sum_octet_avx2(const Value *row, std::size_t first, std::size_t end,
                                                    const std::uint32_t *labels, double *own, std::size_t stride,
                                                    const std::uint32_t *labels_i, double *own_i,
                                                    const double *weights, double wi) {
    const __m256i mine = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(labels_i));
    const __m256d wiv = _mm256_set1_pd(wi);
    __m256d low = _mm256_loadu_pd(own_i), high = _mm256_loadu_pd(own_i + 4);
    for (std::size_t j = first; j < end; ++j) {
        const __m256d d = _mm256_set1_pd(static_cast<double>(row[j]));
        const __m256d wj = _mm256_set1_pd(weights[j]);
        const __m256i match = _mm256_cmpeq_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(labels + j * stride)), mine);
        const __m256d same_low = _mm256_and_pd(d, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(match))));
        const __m256d same_high =
            _mm256_and_pd(d, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm256_extracti128_si256(match, 1))));
        low = _mm256_add_pd(low, _mm256_mul_pd(wj, same_low));
        high = _mm256_add_pd(high, _mm256_mul_pd(wj, same_high));
        double *own_j = own + j * stride;
        _mm256_storeu_pd(own_j, _mm256_add_pd(_mm256_loadu_pd(own_j), _mm256_mul_pd(wiv, same_low)));
        _mm256_storeu_pd(own_j + 4, _mm256_add_pd(_mm256_loadu_pd(own_j + 4), _mm256_mul_pd(wiv, same_high)));
    }
    _mm256_storeu_pd(own_i, low);
    _mm256_storeu_pd(own_i + 4, high);
}
#endif

template <typename Value>
using octet_sum = void (*)(const Value *, std::size_t, std::size_t, const std::uint32_t *, double *, std::size_t,
                           const std::uint32_t *, double *, const double *, double);

template <typename Value>
octet_sum<Value> octet_sum_of(sweep_kernel kernel) {
#ifdef KELVANE_SWEEP_AVX2
    if (kernel == sweep_kernel::avx2) return sum_octet_avx2<Value>;
#endif
    (void)kernel;
    return sum_octet_portable<Value>;
}

} // namespace

sweep_kernel fastest_sweep_kernel() {
#ifdef KELVANE_SWEEP_AVX2
    if (cpu_supports(cpu_feature::avx2)) return sweep_kernel::avx2;
#endif
    return sweep_kernel::portable;
}

labelling_sweep::labelling_sweep(std::size_t observations, std::size_t lanes)
    : observations_(observations), width_((lanes + octet - 1) / octet * octet),
      labels_(observations * width_ + cache_line / sizeof(std::uint32_t), 0),
      own_(observations * width_ + cache_line / sizeof(double), 0.0),
      label_start_(aligned_start(labels_.data())), own_start_(aligned_start(own_.data())) {}

template <typename T>
std::size_t labelling_sweep::aligned_start(const T *data) {
    const std::size_t misaligned = reinterpret_cast<std::uintptr_t>(data) % cache_line;
    return misaligned == 0 ? 0 : (cache_line - misaligned) / sizeof(T);
}

void labelling_sweep::set_labels(std::size_t lane, std::span<const std::uint32_t> labels) {
    std::uint32_t *to = labels_.data() + label_start_ + at(lane, 0);
    for (std::size_t i = 0; i < observations_; ++i) to[i * octet] = labels[i];
}

// Octet by octet over each tile, so that the tile's columns of one octet stay in
// the nearest cache while the tile's rows pass; row i's own sums are complete
// once its diagonal tile is done, before any later row adds to them.
template <typename Value>
void labelling_sweep::sum_tile(const pair_triangle_of<Value> &pairs, const double *weights, std::size_t block,
                               std::size_t column, sweep_kernel kernel) {
    const octet_sum<Value> sum = octet_sum_of<Value>(kernel);
    const std::size_t row_first = std::max<std::size_t>(block * row_tile, 1);
    const std::size_t row_end = std::min(observations_, (block + 1) * row_tile);
    const std::size_t column_first = column * column_tile;
    for (std::size_t lane = 0; lane < width_; lane += octet) {
        const std::uint32_t *labels = labels_.data() + label_start_ + at(lane, 0);
        double *own = own_.data() + own_start_ + at(lane, 0);
        for (std::size_t i = std::max(row_first, column_first + 1); i < row_end; ++i)
            sum(pairs.row(i), column_first, std::min(i, column_first + column_tile), labels, own, octet,
                labels + i * octet, own + i * octet, weights, weights[i]);
    }
}

std::size_t labelling_sweep::column_tiles(std::size_t block) const {
    const std::size_t row_end = std::min(observations_, (block + 1) * row_tile);
    return row_end < 2 ? 0 : (row_end - 1 + column_tile - 1) / column_tile;
}

std::uint64_t labelling_sweep::pairs_in_tile(std::size_t block, std::size_t column) const {
    const std::size_t row_first = block * row_tile, row_end = std::min(observations_, (block + 1) * row_tile);
    const std::size_t column_first = column * column_tile;
    std::uint64_t pairs = 0;
    for (std::size_t i = std::max(row_first, column_first + 1); i < row_end; ++i)
        pairs += std::min(i, column_first + column_tile) - column_first;
    return pairs;
}

template void labelling_sweep::sum_tile(const pair_triangle_of<float> &, const double *, std::size_t, std::size_t,
                                        sweep_kernel);
template void labelling_sweep::sum_tile(const pair_triangle_of<double> &, const double *, std::size_t, std::size_t,
                                        sweep_kernel);

namespace {

enum statistic { pseudo_f, pseudo_fbf, pseudo_r2, bartlett, levene, statistic_count };
using statistic_values = std::array<double, statistic_count>;

// A pair summed into one labelling's groups costs about as much as 16 time points of a pair in the kernels.
constexpr std::uint64_t units_per_labelled_pair = 16;

// One labelling's statistics from its sums to own groups.
class labelling_statistics {
public:
    labelling_statistics(std::span<const double> weights, std::size_t group_count, double half_total)
        : weights_(weights), group_count_(group_count), half_total_(half_total) {}

    // own[i * stride] is observation i's sum to its group under its label labels[i * stride].
    statistic_values of(const std::uint32_t *labels, const double *own, std::size_t stride,
                  std::vector<group_discrepancy> *groups = nullptr) const {
        const pair_sums sums = group_sums(labels, own, stride);
        const variance_decomposition parts = decompose(sums);
        std::vector<double> discrepancies(group_count_);
        for (std::size_t g = 0; g < group_count_; ++g)
            discrepancies[g] = sums.within[g] / (2 * sums.group_weights[g]) / sums.group_weights[g];
        if (groups) *groups = group_table(labels, stride, sums, discrepancies);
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
            sums.group_weights[labels[i * stride]] += weights_[i];
            sums.within[labels[i * stride]] += weights_[i] * own[i * stride];
        }
        return sums;
    }

    std::vector<group_discrepancy> group_table(const std::uint32_t *labels, std::size_t stride, const pair_sums &sums,
                                               const std::vector<double> &discrepancies) const {
        std::vector<group_discrepancy> table(group_count_);
        for (std::size_t i = 0; i < weights_.size(); ++i) ++table[labels[i * stride]].observations;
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
            const std::uint32_t g = labels[i * stride];
            z[i] = own[i * stride] / sums.group_weights[g] - discrepancies[g];
            mean += weights_[i] * z[i];
            group_means[g] += weights_[i] * z[i];
        }
        mean /= sums.weight;
        for (std::size_t g = 0; g < group_count_; ++g) group_means[g] /= sums.group_weights[g];
        double total = 0, within = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (weights_[i] == 0) continue;
            const double from_all = z[i] - mean, from_group = z[i] - group_means[labels[i * stride]];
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

// The labellings in order: the observed one, then each permutation of the one before.
class labelling_draws {
public:
    labelling_draws(std::span<const std::uint32_t> groups, std::uint64_t seed)
        : generator_(seed), current_(groups.begin(), groups.end()) {}

    const std::vector<std::uint32_t> &next() {
        if (!first_) shuffle(current_, generator_);
        first_ = false;
        return current_;
    }

private:
    splitmix64 generator_;
    std::vector<std::uint32_t> current_;
    bool first_ = true;
};

// The most lanes' labels and sums a wave holds at once, and the most lanes one sweep takes.
constexpr std::uint64_t wave_budget_bytes = std::uint64_t{1} << 28;
constexpr std::size_t most_octets_per_sweep = 16;

// The labellings are summed in waves of one sweep per thread, each sweep of whole octets of lanes,
// the octets spread evenly over the waves and over a wave's sweeps.
class wave_plan {
public:
    wave_plan(std::size_t labellings, std::size_t observations, std::size_t threads)
        : octets_((labellings + labelling_sweep::octet - 1) / labelling_sweep::octet), threads_(threads) {
        const std::uint64_t octet_bytes = std::uint64_t{observations} * labelling_sweep::octet *
                                          (sizeof(std::uint32_t) + sizeof(double));
        const std::size_t within_budget = static_cast<std::size_t>(wave_budget_bytes / (octet_bytes * threads + 1));
        const std::size_t per_sweep = std::clamp<std::size_t>(within_budget, 1, most_octets_per_sweep);
        waves_ = std::max<std::size_t>(1, (octets_ + per_sweep * threads - 1) / (per_sweep * threads));
    }

    std::size_t waves() const { return waves_; }
    std::size_t octets_in_wave(std::size_t wave) const { return share(octets_, waves_, wave); }
    std::size_t sweeps_in_wave(std::size_t wave) const { return std::min(threads_, octets_in_wave(wave)); }
    std::size_t octets_in_sweep(std::size_t wave, std::size_t sweep) const {
        return share(octets_in_wave(wave), sweeps_in_wave(wave), sweep);
    }

private:
    // Part `part` of `whole` split into `parts` as even as whole numbers go, the larger parts first.
    static std::size_t share(std::size_t whole, std::size_t parts, std::size_t part) {
        return whole / parts + (part < whole % parts);
    }

    std::size_t octets_, threads_, waves_ = 1;
};

// One wave: its sweeps, each with its lanes drawn in order, and every lane's statistics.
template <typename Pairs>
class permutation_wave {
public:
    // The sweeps' arrays are made side by side, each on a thread of the team, then the calling
    // thread draws their labels in order.
    permutation_wave(const wave_plan &plan, std::size_t wave, std::size_t labellings_left, std::size_t observations,
                     labelling_draws &draws, worker_team &team) {
        std::vector<std::size_t> lanes;
        for (std::size_t s = 0; s < plan.sweeps_in_wave(wave); ++s) {
            lanes.push_back(
                std::min(plan.octets_in_sweep(wave, s) * labelling_sweep::octet, labellings_left - labellings_));
            first_lane_.push_back(labellings_);
            labellings_ += lanes.back();
        }
        first_lane_.push_back(labellings_);
        sweeps_.resize(lanes.size());
        team.run(lanes.size(), [&](std::size_t s) { sweeps_[s].emplace(observations, lanes[s]); });
        for (std::size_t s = 0; s < lanes.size(); ++s)
            for (std::size_t b = 0; b < lanes[s]; ++b) sweeps_[s]->set_labels(b, draws.next());
    }

    std::size_t labellings() const { return labellings_; }

    // The sweeps side by side, each over every tile on one thread, so that no thread waits for
    // another between tiles. The calling thread makes the first and tells the meter of each of
    // its tiles before it makes it, for every sweep's pairs of that tile; when the meter stops
    // the run, the other threads stop before their next tile.
    void sum(const Pairs &pairs, const double *weights, std::uint64_t units_per_pair, work_meter &meter,
             worker_team &team) {
        const sweep_kernel kernel = fastest_sweep_kernel();
        std::atomic<bool> stopped{false};
        const auto sweep_every_tile = [&](labelling_sweep &sweep, bool tells_meter) {
            for (std::size_t block = 0; block < sweep.row_blocks(); ++block)
                for (std::size_t column = 0; column < sweep.column_tiles(block); ++column) {
                    if (stopped.load(std::memory_order_relaxed)) return;
                    if (tells_meter) meter.spent(sweep.pairs_in_tile(block, column) * units_per_pair);
                    sweep.sum_tile(pairs, weights, block, column, kernel);
                }
        };
        // a wave has no more sweeps than the team has threads
        worker_team::task others =
            team.start(sweeps_.size() - 1, [&](std::size_t s) { sweep_every_tile(*sweeps_[s + 1], false); });
        try {
            sweep_every_tile(*sweeps_.front(), true);
        } catch (...) {
            stopped.store(true, std::memory_order_relaxed);
            throw; // once the others have stopped: the task waits for them as it goes
        }
        others.finish();
    }

    // Each lane's statistics in the order drawn; the first lane's group table when asked.
    std::vector<statistic_values> statistics(const labelling_statistics &of, std::vector<group_discrepancy> *groups,
                                             worker_team &team) const {
        std::vector<statistic_values> values(labellings_);
        team.run(sweeps_.size(), [&](std::size_t s) {
            const labelling_sweep &sweep = *sweeps_[s];
            for (std::size_t b = 0; first_lane_[s] + b < first_lane_[s + 1]; ++b)
                values[first_lane_[s] + b] = of.of(sweep.labels(b), sweep.own(b), sweep.stride(),
                                                   s == 0 && b == 0 ? groups : nullptr);
        });
        return values;
    }

private:
    std::vector<std::optional<labelling_sweep>> sweeps_;
    std::vector<std::size_t> first_lane_;
    std::size_t labellings_ = 0;
};

std::array<tested_statistic *, statistic_count> tested_statistics(discrepancy_result &result) {
    return {&result.pseudo_f, &result.pseudo_fbf, &result.pseudo_r2, &result.bartlett, &result.levene};
}

void set_values(discrepancy_result &result, const statistic_values &values) {
    const std::array<tested_statistic *, statistic_count> tested = tested_statistics(result);
    for (std::size_t s = 0; s < statistic_count; ++s) tested[s]->value = values[s];
}

template <typename Pairs>
discrepancy_result run_permutations(const Pairs &pairs, std::span<const std::uint32_t> groups,
                                    const labelling_statistics &statistics, std::span<const double> weights,
                                    const discrepancy_settings &settings, work_meter &meter, worker_team &team) {
    discrepancy_result result;
    labelling_draws draws(groups, settings.seed);
    const std::size_t labellings = std::max<std::size_t>(settings.permutations, 1);
    const wave_plan plan(labellings, pairs.observations(), team.size());
    statistic_values observed{};
    std::array<std::size_t, statistic_count> at_least{};
    std::size_t done = 0;
    for (std::size_t wave = 0; wave < plan.waves(); ++wave) {
        permutation_wave<Pairs> labelled(plan, wave, labellings - done, pairs.observations(), draws, team);
        // the meter counts a lone labelling as one lane, and more as whole octets
        const std::uint64_t lanes = labellings == 1 ? 1 : plan.octets_in_wave(wave) * labelling_sweep::octet;
        labelled.sum(pairs, weights.data(), units_per_labelled_pair * lanes, meter, team);
        for (const statistic_values &t : labelled.statistics(statistics, done == 0 ? &result.groups : nullptr, team)) {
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
                                    std::size_t group_count, std::span<const double> weights, double half_total,
                                    const discrepancy_settings &settings, work_meter &meter, worker_team &team) {
    const labelling_statistics statistics(weights, group_count, half_total);
    return run_permutations(pairs, groups, statistics, weights, settings, meter, team);
}

template discrepancy_result test_discrepancy(const pair_triangle_of<float> &, std::span<const std::uint32_t>,
                                             std::size_t, std::span<const double>, double, const discrepancy_settings &,
                                             work_meter &, worker_team &);
template discrepancy_result test_discrepancy(const pair_triangle_of<double> &, std::span<const std::uint32_t>,
                                             std::size_t, std::span<const double>, double, const discrepancy_settings &,
                                             work_meter &, worker_team &);

} // namespace kelvane
