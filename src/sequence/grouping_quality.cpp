#include "sequence/grouping_quality.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "sequence/dissimilarity.h"
#include "sequence/page_release.h"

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

// A distinct distance with the weights of its pairs within and between groups.
struct value_weights {
    double value = 0, within = 0, between = 0;
};

// What one stretch of distinct distances adds to the sweep, its counts of pairs
// below starting at 0; the stretches are then joined in order.
struct stretch_sums {
    double within = 0, between = 0;              // the stretch's weights
    double concordant = 0, discordant = 0, tied = 0;
    double within_distances = 0, all_distances = 0;

    void add(const value_weights &v) {
        concordant += v.between * within; // a within pair closer than a between pair
        discordant += v.within * between;
        tied += v.within * v.between;
        within += v.within;
        between += v.between;
        within_distances += v.within * v.value;
        all_distances += (v.within + v.between) * v.value;
    }
};

// hg, hgsd and hc from the pairs sorted by distance, in one sweep over their
// distinct values. Weights are per unordered pair, an observation with itself
// at half its w_i² (the ordered pairs' weights halved, which leaves every ratio
// as it is). The sweep is cut into stretches of about `stretch` pairs, never
// inside a run of one distance, which the team sums side by side and which are
// joined in order: the same sums on any number of threads.
template <typename Ranked>
class ranked_sweep {
public:
    ranked_sweep(std::span<const Ranked> sorted, const std::vector<std::uint32_t> &groups,
                 const std::vector<double> &weights, std::size_t stretch)
        : sorted_(sorted), groups_(groups), weights_(weights) {
        for (double w : weights) self_pairs_ += w * w / 2;
        // the pairs with themselves join the first distance of at least 0, as the first pairs at 0
        self_at_ = static_cast<std::size_t>(
            std::find_if(sorted.begin(), sorted.end(), [](const Ranked &p) { return distance(p) >= 0; }) -
            sorted.begin());
        for (std::size_t from = 0; from < sorted.size();) {
            std::size_t to = std::min(sorted.size(), from + stretch);
            while (to < sorted.size() && distance(sorted[to]) == distance(sorted[to - 1])) ++to;
            bounds_.push_back(from);
            from = to;
        }
        bounds_.push_back(sorted.size());
        if (bounds_.size() == 1) bounds_.push_back(0); // no pair: one empty stretch for the pairs with themselves
    }

    ranked_indices indices(worker_team &team) const {
        const std::size_t stretches = bounds_.size() - 1;
        std::vector<stretch_sums> parts(stretches);
        team.run(stretches, [&](std::size_t k) {
            each_value(k, [&](const value_weights &v) { parts[k].add(v); });
        });
        stretch_sums whole;
        for (const stretch_sums &part : parts) {
            whole.concordant += part.concordant + part.between * whole.within;
            whole.discordant += part.discordant + part.within * whole.between;
            whole.tied += part.tied;
            whole.within += part.within;
            whole.between += part.between;
            whole.within_distances += part.within_distances;
            whole.all_distances += part.all_distances;
        }
        const double smallest = smallest_sum(parts, whole.within);
        // The largest distances carrying the within weight are all but the smallest carrying the rest.
        const double largest = whole.all_distances - smallest_sum(parts, whole.between);
        const double c = whole.concordant, d = whole.discordant;
        return {(c - d) / (c + d), (c - d) / (c + d + whole.tied),
                (whole.within_distances - smallest) / (largest - smallest)};
    }

private:
    using distance_type = decltype(distance_of(std::declval<Ranked>()));
    static std::size_t first(const Ranked &pair) { return (observations_of(pair) >> 16) & 0xFFFF; }
    static std::size_t second(const Ranked &pair) { return observations_of(pair) & 0xFFFF; }
    static distance_type distance(const Ranked &pair) { return distance_of(pair); }
    bool is_within(const Ranked &pair) const { return groups_[first(pair)] == groups_[second(pair)]; }
    double pair_weight(const Ranked &pair) const { return weights_[first(pair)] * weights_[second(pair)]; }

    // visit(v) for each distinct distance of stretch k in ascending order, the
    // pairs with themselves merged in at 0 in the stretch that holds them.
    template <typename Visit>
    void each_value(std::size_t k, const Visit &visit) const {
        const std::size_t end = bounds_[k + 1];
        const bool last = k + 2 == bounds_.size();
        bool self_pending = self_at_ >= bounds_[k] && (self_at_ < end || last);
        for (std::size_t next = bounds_[k]; next < end || self_pending;) {
            value_weights v;
            const bool pairs_left = next < end;
            const distance_type d = pairs_left ? distance(sorted_[next]) : distance_type{0};
            if (self_pending && (!pairs_left || next == self_at_)) {
                self_pending = false;
                v.within = self_pairs_;
                if (!pairs_left || d > 0) {
                    visit(v);
                    continue;
                }
            }
            v.value = d;
            do // at least one pair, so that a distance equal to none (NaN) moves on too
                (is_within(sorted_[next]) ? v.within : v.between) += pair_weight(sorted_[next]);
            while (++next < end && distance(sorted_[next]) == d);
            visit(v);
        }
    }

    // The weighted sum of the smallest distances carrying `weight`: whole stretches
    // while they fit, then the one it ends in value by value.
    double smallest_sum(const std::vector<stretch_sums> &parts, double weight) const {
        double sum = 0, left = weight;
        for (std::size_t k = 0; k < parts.size() && left > 0; ++k) {
            const double part_weight = parts[k].within + parts[k].between;
            if (part_weight <= left) {
                sum += parts[k].all_distances;
                left -= part_weight;
                continue;
            }
            smallest_values_sum partial(left);
            each_value(k, [&](const value_weights &v) { partial.add(v.value, v.within + v.between); });
            return sum + partial.sum();
        }
        return sum;
    }

    std::span<const Ranked> sorted_;
    const std::vector<std::uint32_t> &groups_;
    const std::vector<double> &weights_;
    double self_pairs_ = 0;
    std::size_t self_at_ = 0;        // the first pair at a distance of at least 0
    std::vector<std::size_t> bounds_; // where each stretch begins, then the end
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
                                                          std::uint64_t ranked_pairs_budget,
                                                          std::size_t ranked_stretch)
    : groups_(groups.begin(), groups.end()), group_count_(group_count), weights_(weights.begin(), weights.end()),
      ranks_pairs_(pairs_ranked_within(weights.size(), ranked_pairs_budget, sizeof(ranked_pair_of<Value>))),
      ranked_stretch_(std::max<std::size_t>(ranked_stretch, 1)),
      to_groups_(weights.size() * group_count, 0.0), row_sums_(weights.size()), squared_within_(group_count, 0.0) {
    if (ranks_pairs_) ranked_ = unfilled_array<ranked_pair_of<Value>>(pair_count(weights.size()));
}

// Row i's own sums are all 0 until then: the later rows reach them only in their second step.
template <typename Value>
void grouping_quality_sums_of<Value>::add_row_to_own(std::size_t i, const Value *row) {
    const std::uint32_t *group = groups_.data();
    const double *weight = weights_.data();
    double *own_row = &to_group(i, 0); // group h's sum at own_row[h * N]
    const std::size_t observations = weights_.size();
    const std::uint32_t own_group = group[i];
    row_sums sums;
    for (std::size_t j = 0; j < i; ++j) {
        const double d = row[j], squared = d * d, wj = weight[j];
        own_row[group[j] * observations] += wj * d;
        sums.total += wj * d;
        sums.squared += wj * squared;
        sums.squared_within += group[j] == own_group ? wj * squared : 0.0;
    }
    row_sums_[i] = sums;
    if (ranks_pairs_) {
        ranked_pair_of<Value> *ranked = ranked_.data() + i * (i - 1) / 2;
        for (std::size_t j = 0; j < i; ++j) ranked[j] = ranked_pair(row[j], i, j);
    }
}

template <typename Value>
void grouping_quality_sums_of<Value>::add_row_to_earlier_columns(std::size_t i, const Value *row, std::size_t first,
                                                                 std::size_t end) {
    double *to_own_group = &to_group(0, groups_[i]);
    const double wi = weights_[i];
    const std::size_t earlier_end = std::min(end, i);
    for (std::size_t j = first; j < earlier_end; ++j) to_own_group[j] += wi * static_cast<double>(row[j]);
}

template <typename Value>
void grouping_quality_sums_of<Value>::add_row_to_totals(std::size_t i) {
    const double wi = weights_[i];
    const row_sums &sums = row_sums_[i];
    total_ += wi * sums.total;
    squared_total_ += wi * sums.squared;
    squared_within_[groups_[i]] += wi * sums.squared_within;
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
        sums.within[g] += weights_[i] * to_group(i, g);
    }
    return sums;
}

template <typename Value>
std::vector<double> grouping_quality_sums_of<Value>::own_group_sums() const {
    std::vector<double> own(weights_.size());
    for (std::size_t i = 0; i < own.size(); ++i) own[i] = to_group(i, groups_[i]);
    return own;
}

template <typename Value>
typename grouping_quality_sums_of<Value>::silhouettes
grouping_quality_sums_of<Value>::silhouette_widths(const pair_sums &sums) const {
    double total = 0, total_whole = 0;
    for (std::size_t i = 0; i < weights_.size(); ++i) {
        if (weights_[i] == 0) continue; // adds nothing, and its group may weigh nothing
        const std::uint32_t own = groups_[i];
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t h = 0; h < group_count_; ++h)
            if (h != own && sums.group_weights[h] > 0)
                nearest = std::min(nearest, to_group(i, h) / sums.group_weights[h]);
        const double others = sums.group_weights[own] - 1, to_own = to_group(i, own);
        total += weights_[i] * silhouette(others > 0 ? to_own / others : 0, nearest);
        total_whole += weights_[i] * silhouette(to_own / sums.group_weights[own], nearest);
    }
    return {total / sums.weight, total_whole / sums.weight};
}

namespace {

// The bytes of a key in the order of its value, the least significant first: a
// ranked double pair orders by its distance's key, then by its observations.
constexpr std::size_t radix_bytes(const std::uint64_t *) { return 8; }
constexpr std::size_t radix_bytes(const ranked_double_pair *) { return 12; }
std::uint8_t radix_byte(std::uint64_t key, std::size_t b) { return static_cast<std::uint8_t>(key >> (8 * b)); }
std::uint8_t radix_byte(const ranked_double_pair &key, std::size_t b) {
    return b < 4 ? static_cast<std::uint8_t>(key.pair >> (8 * b)) : radix_byte(key.key, b - 4);
}

// A key's four least significant bytes, by which the ranked pairs come in order as the rows fill them.
std::uint32_t low_half(std::uint64_t key) { return static_cast<std::uint32_t>(key); }
std::uint32_t low_half(const ranked_double_pair &key) { return key.pair; }

using byte_places = std::array<std::size_t, 256>;

// The keys cut into one stretch per thread of the team, none too short to be worth a thread.
class key_stretches {
public:
    key_stretches(std::size_t count, const worker_team &team)
        : count_(count), stretches_(std::clamp<std::size_t>(count / least_stretch, 1, team.size())) {}
    std::size_t size() const { return stretches_; }
    std::size_t first(std::size_t s) const { return count_ * s / stretches_; }

private:
    static constexpr std::size_t least_stretch = std::size_t{1} << 14;
    std::size_t count_, stretches_;
};

// Whether every key's low half is at most the next one's, each stretch checked on its own thread.
template <typename Key>
bool in_order_of_low_half(std::span<const Key> keys, const key_stretches &stretches, worker_team &team) {
    std::vector<char> in_order(stretches.size());
    team.run(stretches.size(), [&](std::size_t s) {
        const std::size_t end = std::min(keys.size(), stretches.first(s + 1) + 1); // and the next stretch's first
        std::size_t k = stretches.first(s) + 1;
        while (k < end && low_half(keys[k - 1]) <= low_half(keys[k])) ++k;
        in_order[s] = k >= end;
    });
    return std::all_of(in_order.begin(), in_order.end(), [](char c) { return c != 0; });
}

// One stable pass of byte b from `from` into `to`: each stretch's bytes counted, then its keys
// moved to their places, the stretches side by side. False when every key has the same byte
// there, and the pass would move nothing.
template <typename Key>
bool radix_pass(std::span<const Key> from, std::span<Key> to, std::size_t b, const key_stretches &stretches,
                worker_team &team) {
    std::vector<byte_places> places(stretches.size());
    team.run(stretches.size(), [&](std::size_t s) {
        for (std::size_t k = stretches.first(s); k < stretches.first(s + 1); ++k) ++places[s][radix_byte(from[k], b)];
    });
    // each byte's keys after the smaller bytes', a stretch's after those of the stretches before
    std::size_t before = 0;
    for (std::size_t value = 0; value < 256; ++value) {
        const std::size_t first = before;
        for (byte_places &stretch : places) before += std::exchange(stretch[value], before);
        if (before - first == from.size()) return false;
    }
    team.run(stretches.size(), [&](std::size_t s) {
        for (std::size_t k = stretches.first(s); k < stretches.first(s + 1); ++k)
            to[places[s][radix_byte(from[k], b)]++] = from[k];
    });
    return true;
}

} // namespace

template <typename Key>
void sort_side_by_side(std::span<Key> keys, work_meter &meter, worker_team &team) {
    // a key counted and moved costs about as much as 16 time points of a pair in the kernels
    constexpr std::uint64_t units_per_key = 16;
    const key_stretches stretches(keys.size(), team);
    unfilled_array<Key> scratch(keys.size());
    std::span<Key> from = keys, to = scratch.all();
    // keys already in the order of their low half need only the passes of the bytes above it
    const std::size_t first_byte = in_order_of_low_half<Key>(keys, stretches, team) ? 4 : 0;
    for (std::size_t b = first_byte; b < radix_bytes(static_cast<const Key *>(nullptr)); ++b) {
        meter.spent(keys.size() * units_per_key);
        if (radix_pass<Key>(from, to, b, stretches, team)) std::swap(from, to);
    }
    if (from.data() != keys.data())
        team.run(stretches.size(), [&](std::size_t s) {
            std::copy(from.begin() + static_cast<std::ptrdiff_t>(stretches.first(s)),
                      from.begin() + static_cast<std::ptrdiff_t>(stretches.first(s + 1)),
                      keys.begin() + static_cast<std::ptrdiff_t>(stretches.first(s)));
        });
    hand_back_pages(scratch.all(), team);
}

template void sort_side_by_side(std::span<std::uint64_t>, work_meter &, worker_team &);
template void sort_side_by_side(std::span<ranked_double_pair>, work_meter &, worker_team &);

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
        sort_side_by_side(ranked_.all(), meter, team);
        const ranked_indices ranked =
            ranked_sweep<ranked_pair_of<Value>>(ranked_.all(), groups_, weights_, ranked_stretch_).indices(team);
        quality.hg = ranked.hg;
        quality.hgsd = ranked.hgsd;
        quality.hc = ranked.hc;
        hand_back_pages(ranked_.all(), team);
        ranked_ = {};
    }
    return quality;
}

template class grouping_quality_sums_of<float>;
template class grouping_quality_sums_of<double>;

} // namespace kelvane
