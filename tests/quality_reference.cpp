#include "quality_reference.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace kelvane::test {

std::vector<float> grouped_matrix::row(std::size_t i) const {
    std::vector<float> values(i);
    for (std::size_t j = 0; j < i; ++j) values[j] = static_cast<float>(d[i * n + j]);
    return values;
}

grouped_matrix random_grouping(std::uint64_t seed, std::size_t n, std::size_t group_count, int distinct) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    grouped_matrix g;
    g.n = n;
    g.group_count = group_count;
    g.d.assign(n * n, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j) {
            const float value = distinct > 0 ? static_cast<float>(random() % distinct)
                                             : static_cast<float>(0.5 + 9.5 * unit(random));
            g.d[i * n + j] = g.d[j * n + i] = value;
        }
    for (std::size_t i = 0; i < n; ++i) {
        // two of each group first, then any: every group has a pair to measure
        g.groups.push_back(static_cast<std::uint32_t>(i < 2 * group_count ? i % group_count : random() % group_count));
        g.weights.push_back(0.2 + 2.8 * unit(random));
    }
    std::shuffle(g.groups.begin(), g.groups.end(), random);
    return g;
}

grouped_matrix with_repeat(const grouped_matrix &g, std::size_t m) {
    grouped_matrix r = g;
    r.n = g.n + 1;
    r.d.assign(r.n * r.n, 0.0f);
    auto source = [&](std::size_t i) { return i == g.n ? m : i; };
    for (std::size_t i = 0; i < r.n; ++i)
        for (std::size_t j = 0; j < r.n; ++j) r.d[i * r.n + j] = static_cast<float>(g.at(source(i), source(j)));
    r.groups.push_back(g.groups[m]);
    r.weights.push_back(g.weights[m]);
    return r;
}

namespace {

struct ordered_pair {
    double d, weight;
    bool within;
};

std::vector<ordered_pair> every_ordered_pair(const grouped_matrix &g) {
    std::vector<ordered_pair> pairs;
    for (std::size_t i = 0; i < g.n; ++i)
        for (std::size_t j = 0; j < g.n; ++j)
            pairs.push_back({g.at(i, j), g.weights[i] * g.weights[j], g.groups[i] == g.groups[j]});
    return pairs;
}

std::vector<double> group_weights(const grouped_matrix &g) {
    std::vector<double> w(g.group_count, 0.0);
    for (std::size_t i = 0; i < g.n; ++i) w[g.groups[i]] += g.weights[i];
    return w;
}

double total_weight(const grouped_matrix &g) {
    double w = 0;
    for (double x : g.weights) w += x;
    return w;
}

// SS_T and SS_W on d to the power p.
std::pair<double, double> sums_of_squares(const grouped_matrix &g, int p) {
    const std::vector<double> wg = group_weights(g);
    const double w = total_weight(g);
    double total = 0, within = 0;
    for (std::size_t i = 0; i < g.n; ++i)
        for (std::size_t j = 0; j < g.n; ++j) {
            const double term = g.weights[i] * g.weights[j] * std::pow(g.at(i, j), p);
            total += term / (2 * w);
            if (g.groups[i] == g.groups[j]) within += term / (2 * wg[g.groups[i]]);
        }
    return {total, within};
}

double silhouette_width(const grouped_matrix &g, bool minus_one) {
    const std::vector<double> wg = group_weights(g);
    double sum = 0;
    for (std::size_t i = 0; i < g.n; ++i) {
        std::vector<double> to(g.group_count, 0.0);
        for (std::size_t j = 0; j < g.n; ++j)
            if (j != i) to[g.groups[j]] += g.weights[j] * g.at(i, j);
        const std::uint32_t own = g.groups[i];
        const double denominator = minus_one ? wg[own] - 1 : wg[own];
        const double a = denominator > 0 ? to[own] / denominator : 0;
        double b = std::numeric_limits<double>::infinity();
        for (std::size_t h = 0; h < g.group_count; ++h)
            if (h != own) b = std::min(b, to[h] / wg[h]);
        const double s = std::max(a, b) == 0 ? 0 : (b - a) / std::max(a, b);
        sum += g.weights[i] * s;
    }
    return sum / total_weight(g);
}

// The weighted Pearson correlation of d and the within indicator, from centred moments.
double correlation_with_within(const std::vector<ordered_pair> &pairs) {
    double weight = 0, mean_d = 0, mean_within = 0;
    for (const ordered_pair &p : pairs) {
        weight += p.weight;
        mean_d += p.weight * p.d;
        mean_within += p.weight * p.within;
    }
    mean_d /= weight;
    mean_within /= weight;
    double cov = 0, var_d = 0, var_within = 0;
    for (const ordered_pair &p : pairs) {
        cov += p.weight * (p.d - mean_d) * (p.within - mean_within);
        var_d += p.weight * (p.d - mean_d) * (p.d - mean_d);
        var_within += p.weight * (p.within - mean_within) * (p.within - mean_within);
    }
    return cov / std::sqrt(var_d * var_within);
}

// The sum of d over the extreme pairs carrying `weight`, from the smallest or the largest.
double extreme_sum(std::vector<ordered_pair> pairs, double weight, bool largest) {
    std::sort(pairs.begin(), pairs.end(), [&](const ordered_pair &a, const ordered_pair &b) {
        return largest ? a.d > b.d : a.d < b.d;
    });
    double sum = 0;
    for (const ordered_pair &p : pairs) {
        const double taken = std::min(p.weight, weight);
        if (taken <= 0) break;
        sum += taken * p.d;
        weight -= taken;
    }
    return sum;
}

} // namespace

reference_quality reference_grouping_quality(const grouped_matrix &g) {
    reference_quality q{};
    const double groups = static_cast<double>(g.group_count), w = total_weight(g);
    q.asw = silhouette_width(g, true);
    q.asww = silhouette_width(g, false);
    const auto [total, within] = sums_of_squares(g, 1);
    q.r2 = (total - within) / total;
    q.ch = ((total - within) / (groups - 1)) / (within / (w - groups));
    const auto [total_sq, within_sq] = sums_of_squares(g, 2);
    q.r2sq = (total_sq - within_sq) / total_sq;
    q.chsq = ((total_sq - within_sq) / (groups - 1)) / (within_sq / (w - groups));

    const std::vector<ordered_pair> pairs = every_ordered_pair(g);
    q.pbc = -correlation_with_within(pairs);
    double concordant = 0, discordant = 0, tied = 0, within_weight = 0, within_distances = 0;
    for (const ordered_pair &a : pairs) {
        if (!a.within) continue;
        within_weight += a.weight;
        within_distances += a.weight * a.d;
        for (const ordered_pair &b : pairs) {
            if (b.within) continue;
            if (a.d < b.d) concordant += a.weight * b.weight;
            else if (a.d > b.d) discordant += a.weight * b.weight;
            else tied += a.weight * b.weight;
        }
    }
    q.hg = (concordant - discordant) / (concordant + discordant);
    q.hgsd = (concordant - discordant) / (concordant + discordant + tied);
    const double smallest = extreme_sum(pairs, within_weight, false), largest = extreme_sum(pairs, within_weight, true);
    q.hc = (within_distances - smallest) / (largest - smallest);
    return q;
}

reference_discrepancy reference_discrepancy_test(const grouped_matrix &g) {
    reference_discrepancy r;
    const std::size_t G = g.group_count;
    const double groups = static_cast<double>(G), w = total_weight(g);
    r.group_weights = group_weights(g);
    const auto [total, within] = sums_of_squares(g, 1);
    r.pseudo_f = ((total - within) / (groups - 1)) / (within / (w - groups));
    r.pseudo_r2 = (total - within) / total;

    std::vector<double> ss(G, 0.0);
    for (std::size_t i = 0; i < g.n; ++i)
        for (std::size_t j = 0; j < g.n; ++j)
            if (g.groups[i] == g.groups[j])
                ss[g.groups[i]] += g.weights[i] * g.weights[j] * g.at(i, j) / (2 * r.group_weights[g.groups[i]]);
    double fbf_denominator = 0, pooled = 0, logs = 0, inverses = 0;
    for (std::size_t k = 0; k < G; ++k) {
        const double wk = r.group_weights[k], s2 = ss[k] / wk;
        r.discrepancies.push_back(s2);
        fbf_denominator += (1 - wk / w) * s2;
        pooled += (wk - 1) * s2 / (w - groups);
        logs += (wk - 1) * std::log(s2);
        inverses += 1 / (wk - 1);
    }
    r.pseudo_fbf = (total - within) / fbf_denominator;
    r.bartlett = ((w - groups) * std::log(pooled) - logs) / (1 + (inverses - 1 / (w - groups)) / (3 * (groups - 1)));

    std::vector<double> z(g.n);
    for (std::size_t i = 0; i < g.n; ++i) {
        double to_own = 0;
        for (std::size_t j = 0; j < g.n; ++j)
            if (g.groups[j] == g.groups[i]) to_own += g.weights[j] * g.at(i, j);
        z[i] = to_own / r.group_weights[g.groups[i]] - r.discrepancies[g.groups[i]];
    }
    double mean = 0;
    std::vector<double> group_mean(G, 0.0);
    for (std::size_t i = 0; i < g.n; ++i) {
        mean += g.weights[i] * z[i] / w;
        group_mean[g.groups[i]] += g.weights[i] * z[i] / r.group_weights[g.groups[i]];
    }
    double z_total = 0, z_within = 0;
    for (std::size_t i = 0; i < g.n; ++i) {
        z_total += g.weights[i] * (z[i] - mean) * (z[i] - mean);
        z_within += g.weights[i] * (z[i] - group_mean[g.groups[i]]) * (z[i] - group_mean[g.groups[i]]);
    }
    r.levene = ((z_total - z_within) / (groups - 1)) / (z_within / (w - groups));
    return r;
}

bool close(double actual, double expected, double tolerance) {
    if (std::isinf(expected)) return actual == expected;
    return std::fabs(actual - expected) <= tolerance * std::max(1.0, std::fabs(expected));
}

} // namespace kelvane::test
