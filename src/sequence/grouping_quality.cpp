#include "sequence/grouping_quality.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "sequence/dissimilarity.h"

namespace kelvane {

double variance_decomposition::f_ratio(std::size_t groups, double weight) const {
    const double g = static_cast<double>(groups);
    return (between() / (g - 1)) / (within / (weight - g));
}

variance_decomposition decompose(const pair_sums &sums) {
    variance_decomposition parts;
    parts.total = sums.total / (2 * sums.weight);
    for (std::size_t g = 0; g < sums.within.size(); ++g)
        if (sums.group_weights[g] > 0) parts.within += sums.within[g] / (2 * sums.group_weights[g]);
    return parts;
}

bool pairs_ranked_within(std::uint64_t observations, std::uint64_t budget_bytes, std::uint64_t pair_bytes) {
    return observations <= ranked_pairs_observations_limit && pair_count(observations) <= budget_bytes / pair_bytes;
}

std::uint64_t largest_ranked_observations(std::uint64_t budget_bytes, std::uint64_t pair_bytes) {
    std::uint64_t low = 0, high = ranked_pairs_observations_limit; // low always fits
    while (low < high) {
        const std::uint64_t middle = low + (high - low + 1) / 2;
        if (pairs_ranked_within(middle, budget_bytes, pair_bytes)) low = middle;
        else high = middle - 1;
    }
    return low;
}

namespace {

// Floats in the order of their values as unsigned integers: sign bit set for
// the positive ones, every bit flipped for the negative ones.
std::uint32_t order_key(float d) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(d);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

float key_value(std::uint32_t key) {
    return std::bit_cast<float>((key & 0x80000000u) ? key ^ 0x80000000u : ~key);
}

std::uint64_t ranked_pair(float d, std::size_t i, std::size_t j) {
    return std::uint64_t{order_key(d)} << 32 | std::uint64_t(i) << 16 | std::uint64_t(j);
}

// Doubles in the order of their values as unsigned integers, as floats above.
std::uint64_t order_key(double d) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    return (bits & sign) ? ~bits : bits | sign;
}

double key_value(std::uint64_t key) {
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    return std::bit_cast<double>((key & sign) ? key ^ sign : ~key);
}

ranked_double_pair ranked_pair(double d, std::size_t i, std::size_t j) {
    return {order_key(d), static_cast<std::uint32_t>(i << 16 | j)};
}

// A ranked pair's observations and distance, in either precision.
std::uint32_t observations_of(std::uint64_t pair) { return static_cast<std::uint32_t>(pair); }
std::uint32_t observations_of(const ranked_double_pair &pair) { return pair.pair; }
float distance_of(std::uint64_t pair) { return key_value(static_cast<std::uint32_t>(pair >> 32)); }
double distance_of(const ranked_double_pair &pair) { return key_value(pair.key); }

// The weighted sum of the smallest values whose weights add up to `weight`,
// the last one taken in part; values come in ascending order.
class smallest_values_sum {
public:
    explicit smallest_values_sum(double weight) : left_(weight) {}
    void add(double value, double weight) {
        const double taken = std::min(weight, left_);
        if (taken <= 0) return;
        sum_ += taken * value;
        left_ -= taken;
    }
    double sum() const { return sum_; }

private:
    double left_;
    double sum_ = 0;
};

struct ranked_indices {
    double hg, hgsd, hc;
};

// hg, hgsd and hc from the pairs sorted by distance, in one sweep over their
// distinct values. Weights are per unordered pair, an observation with itself
// at half its w_i² (the ordered pairs' weights halved, which leaves every ratio as it is).
template <typename Ranked>
class ranked_sweep {
public:
    ranked_sweep(const std::vector<Ranked> &sorted, const std::vector<std::uint32_t> &groups,
                 const std::vector<double> &weights)
        : sorted_(sorted), groups_(groups), weights_(weights) {
        for (double w : weights) self_pairs_ += w * w / 2;
    }

    ranked_indices indices() {
        double within_weight = self_pairs_, between_weight = 0;
        for (const Ranked &pair : sorted_) (is_within(pair) ? within_weight : between_weight) += pair_weight(pair);

        double concordant = 0, discordant = 0, tied = 0, within_below = 0, between_below = 0;
        double within_distances = 0, all_distances = 0;
        smallest_values_sum smallest(within_weight), smallest_between_weight(between_weight);
        for (std::size_t next = 0; next < sorted_.size() || self_pairs_pending_;) {
            const value_weights v = next_value(next);
            concordant += v.between * within_below; // a within pair closer than a between pair
            discordant += v.within * between_below;
            tied += v.within * v.between;
            within_below += v.within;
            between_below += v.between;
            within_distances += v.within * v.value;
            all_distances += (v.within + v.between) * v.value;
            smallest.add(v.value, v.within + v.between);
            smallest_between_weight.add(v.value, v.within + v.between);
        }
        // The largest distances carrying the within weight are all but the smallest carrying the rest.
        const double largest = all_distances - smallest_between_weight.sum();
        return {(concordant - discordant) / (concordant + discordant),
                (concordant - discordant) / (concordant + discordant + tied),
                (within_distances - smallest.sum()) / (largest - smallest.sum())};
    }

private:
    struct value_weights {
        double value = 0, within = 0, between = 0;
    };

    using distance_type = decltype(distance_of(std::declval<Ranked>()));
    static std::size_t first(const Ranked &pair) { return (observations_of(pair) >> 16) & 0xFFFF; }
    static std::size_t second(const Ranked &pair) { return observations_of(pair) & 0xFFFF; }
    static distance_type distance(const Ranked &pair) { return distance_of(pair); }
    bool is_within(const Ranked &pair) const { return groups_[first(pair)] == groups_[second(pair)]; }
    double pair_weight(const Ranked &pair) const { return weights_[first(pair)] * weights_[second(pair)]; }

    // The next distinct distance with the weights of its pairs, the self
    // pairs merged in at 0; `next` moves past them.
    value_weights next_value(std::size_t &next) {
        value_weights v;
        const bool pairs_left = next < sorted_.size();
        const distance_type d = pairs_left ? distance(sorted_[next]) : distance_type{0};
        if (self_pairs_pending_ && (!pairs_left || d >= 0)) {
            self_pairs_pending_ = false;
            v.within = self_pairs_;
            if (!pairs_left || d > 0) return v;
        }
        v.value = d;
        do // at least one pair, so that a distance equal to none (NaN) moves on too
            (is_within(sorted_[next]) ? v.within : v.between) += pair_weight(sorted_[next]);
        while (++next < sorted_.size() && distance(sorted_[next]) == d);
        return v;
    }

    const std::vector<Ranked> &sorted_;
    const std::vector<std::uint32_t> &groups_;
    const std::vector<double> &weights_;
    double self_pairs_ = 0;
    bool self_pairs_pending_ = true;
};

// Minus the weighted correlation of d and the within indicator over the
// ordered pairs, from their weighted moments (the indicator's square is itself).
double point_biserial(const pair_sums &sums, double squared_total) {
    double within_weight = 0, within_distances = 0;
    for (std::size_t g = 0; g < sums.within.size(); ++g) {
        within_weight += sums.group_weights[g] * sums.group_weights[g];
        within_distances += sums.within[g];
    }
    const double all_weight = sums.weight * sums.weight;
    const double covariance = all_weight * within_distances - sums.total * within_weight;
    const double distance_variance = all_weight * squared_total - sums.total * sums.total;
    const double indicator_variance = all_weight * within_weight - within_weight * within_weight;
    return -covariance / std::sqrt(distance_variance * indicator_variance);
}

// s_i = (b_i - a_i) / max(a_i, b_i), a_i the mean distance to the rest of its
// group (over W_g - 1 or W_g), b_i to the nearest other group; 0 where both are 0.
double silhouette(double a, double b) {
    const double larger = std::max(a, b);
    return larger == 0 ? 0 : (b - a) / larger;
}

} // namespace

template <typename Value>
grouping_quality_sums_of<Value>::grouping_quality_sums_of(std::span<const std::uint32_t> groups,
                                                          std::size_t group_count, std::span<const double> weights,
                                                          std::uint64_t ranked_pairs_budget)
    : groups_(groups.begin(), groups.end()), group_count_(group_count), weights_(weights.begin(), weights.end()),
      ranks_pairs_(pairs_ranked_within(weights.size(), ranked_pairs_budget, sizeof(ranked_pair_of<Value>))),
      to_groups_(weights.size() * group_count, 0.0), squared_within_(group_count, 0.0) {
    if (ranks_pairs_) ranked_.reserve(pair_count(weights.size()));
}

template <typename Value>
void grouping_quality_sums_of<Value>::add_row(std::size_t i, const Value *row) {
    const std::size_t groups = group_count_;
    const std::uint32_t *group = groups_.data();
    const double *weight = weights_.data();
    double *to_groups = to_groups_.data();
    double *own_row = to_groups + i * groups; // nothing has reached it before its own row
    const std::uint32_t own_group = group[i];
    const double wi = weight[i];
    double row_total = 0, row_squared = 0, row_squared_within = 0;
    for (std::size_t j = 0; j < i; ++j) {
        const double d = row[j], squared = d * d, wj = weight[j];
        own_row[group[j]] += wj * d;
        to_groups[j * groups + own_group] += wi * d;
        row_total += wj * d;
        row_squared += wj * squared;
        row_squared_within += group[j] == own_group ? wj * squared : 0.0;
    }
    total_ += wi * row_total;
    squared_total_ += wi * row_squared;
    squared_within_[own_group] += wi * row_squared_within;
    if (ranks_pairs_)
        for (std::size_t j = 0; j < i; ++j) ranked_.push_back(ranked_pair(row[j], i, j));
}

template <typename Value>
pair_sums grouping_quality_sums_of<Value>::distance_sums() const {
    pair_sums sums;
    sums.total = 2 * total_;
    sums.group_weights.assign(group_count_, 0.0);
    sums.within.assign(group_count_, 0.0);
    for (std::size_t i = 0; i < weights_.size(); ++i) {
        const std::uint32_t g = groups_[i];
        sums.weight += weights_[i];
        sums.group_weights[g] += weights_[i];
        sums.within[g] += weights_[i] * to_groups_[i * group_count_ + g];
    }
    return sums;
}

template <typename Value>
std::vector<double> grouping_quality_sums_of<Value>::own_group_sums() const {
    std::vector<double> own(weights_.size());
    for (std::size_t i = 0; i < own.size(); ++i) own[i] = to_groups_[i * group_count_ + groups_[i]];
    return own;
}

template <typename Value>
typename grouping_quality_sums_of<Value>::silhouettes
grouping_quality_sums_of<Value>::silhouette_widths(const pair_sums &sums) const {
    double total = 0, total_whole = 0;
    for (std::size_t i = 0; i < weights_.size(); ++i) {
        if (weights_[i] == 0) continue; // adds nothing, and its group may weigh nothing
        const double *to = to_groups_.data() + i * group_count_;
        const std::uint32_t own = groups_[i];
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t h = 0; h < group_count_; ++h)
            if (h != own && sums.group_weights[h] > 0) nearest = std::min(nearest, to[h] / sums.group_weights[h]);
        const double others = sums.group_weights[own] - 1;
        total += weights_[i] * silhouette(others > 0 ? to[own] / others : 0, nearest);
        total_whole += weights_[i] * silhouette(to[own] / sums.group_weights[own], nearest);
    }
    return {total / sums.weight, total_whole / sums.weight};
}

template <typename Key>
void sort_in_pieces(std::vector<Key> &keys, std::size_t piece, work_meter &meter, worker_team &team) {
    // a key merged costs about as much as 16 time points of a pair in the kernels, and sorting a
    // piece takes about 20 such passes over it
    constexpr std::uint64_t units_per_key = 16, passes_per_sort = 20;
    const std::size_t count = keys.size();
    const auto at = [&](std::size_t k) { return keys.begin() + static_cast<std::ptrdiff_t>(k); };
    // Ranges side by side, a thread's worth at a time, the meter told of each batch before it is done.
    const auto in_batches = [&](std::size_t ranges, std::size_t width, std::uint64_t units_per_range,
                                const auto &work) {
        for (std::size_t first = 0; first < ranges; first += team.size()) {
            const std::size_t batch = std::min(team.size(), ranges - first);
            meter.spent(units_per_range * batch);
            team.run(batch, [&](std::size_t r) {
                const std::size_t from = (first + r) * width;
                work(from, std::min(count, from + width / 2), std::min(count, from + width));
            });
        }
    };
    const std::size_t pieces = (count + piece - 1) / piece;
    in_batches(pieces, piece, piece * units_per_key * passes_per_sort,
               [&](std::size_t from, std::size_t, std::size_t to) { std::sort(at(from), at(to)); });
    for (std::size_t width = piece; width < count; width *= 2) {
        const std::size_t merges = (count - width + 2 * width - 1) / (2 * width); // those with a second half
        in_batches(merges, 2 * width, 2 * width * units_per_key,
                   [&](std::size_t from, std::size_t middle, std::size_t to) {
                       std::inplace_merge(at(from), at(middle), at(to));
                   });
    }
}

template void sort_in_pieces(std::vector<std::uint64_t> &, std::size_t, work_meter &, worker_team &);
template void sort_in_pieces(std::vector<ranked_double_pair> &, std::size_t, work_meter &, worker_team &);

template <typename Value>
grouping_quality grouping_quality_sums_of<Value>::result(work_meter &meter) {
    worker_team alone(1);
    return result(meter, alone);
}

template <typename Value>
grouping_quality grouping_quality_sums_of<Value>::result(work_meter &meter, worker_team &team) {
    const pair_sums sums = distance_sums();
    pair_sums squared = sums;
    squared.total = 2 * squared_total_;
    for (std::size_t g = 0; g < group_count_; ++g) squared.within[g] = 2 * squared_within_[g];

    grouping_quality quality;
    const silhouettes widths = silhouette_widths(sums);
    quality.asw = widths.others;
    quality.asww = widths.whole;
    const variance_decomposition parts = decompose(sums), squared_parts = decompose(squared);
    quality.r2 = parts.r_squared();
    quality.ch = parts.f_ratio(group_count_, sums.weight);
    quality.r2sq = squared_parts.r_squared();
    quality.chsq = squared_parts.f_ratio(group_count_, sums.weight);
    quality.pbc = point_biserial(sums, squared.total);
    if (ranks_pairs_) {
        sort_in_pieces(ranked_, std::size_t{1} << 20, meter, team);
        const ranked_indices ranked = ranked_sweep<ranked_pair_of<Value>>(ranked_, groups_, weights_).indices();
        quality.hg = ranked.hg;
        quality.hgsd = ranked.hgsd;
        quality.hc = ranked.hc;
    }
    return quality;
}

template class grouping_quality_sums_of<float>;
template class grouping_quality_sums_of<double>;

} // namespace kelvane
