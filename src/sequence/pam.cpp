#include "sequence/pam.h"

#include <algorithm>
#include <limits>

namespace kelvane {

namespace {

template <typename Value>
constexpr Value unreached = std::numeric_limits<Value>::infinity();

// Each member's nearest medoid (by position in the medoid list, the first on
// ties), its distance, and the distance to the nearest of the other medoids.
template <typename Value>
struct nearest_medoids {
    std::vector<std::size_t> owner;
    std::vector<Value> first;
    std::vector<Value> second;
};

// In the dissimilarities' precision: float, or double with `double`.
template <typename Value>
class medoid_search {
public:
    medoid_search(std::span<const Value> d, std::span<const double> weights, work_meter &meter)
        : d_(d), weights_(weights), n_(weights.size()), chosen_(n_, false), meter_(meter),
          candidate_work_(n_ * units_per_medoid_step) {}

    void build(std::size_t k);
    // One exchange, the one that lowers the cost most; false when none lowers it.
    bool improve();

    pam_result result() const { return {medoids_, cost_of(nearest().first)}; }

private:
    const Value *row(std::size_t j) const { return d_.data() + j * n_; }

    double cost_of(const std::vector<Value> &distances) const {
        double total = 0;
        for (std::size_t i = 0; i < n_; ++i) total += weights_[i] * static_cast<double>(distances[i]);
        return total;
    }

    // The cost once candidate h is a medoid, with every member's distance to
    // the medoids it keeps given.
    double cost_with(std::size_t h, const Value *kept) const {
        meter_.spent(candidate_work_);
        const Value *to_h = row(h);
        double total = 0;
        for (std::size_t i = 0; i < n_; ++i) total += weights_[i] * static_cast<double>(std::min(to_h[i], kept[i]));
        return total;
    }

    nearest_medoids<Value> nearest() const;
    void take(std::size_t position, std::size_t h);

    std::span<const Value> d_;
    std::span<const double> weights_;
    std::size_t n_;
    std::vector<bool> chosen_;
    std::vector<std::size_t> medoids_;
    work_meter &meter_;
    std::uint64_t candidate_work_;
};

template <typename Value>
void medoid_search<Value>::build(std::size_t k) {
    std::vector<Value> nearest_distance(n_, unreached<Value>);
    while (medoids_.size() < k) {
        std::size_t best = n_;
        double best_cost = 0;
        for (std::size_t h = 0; h < n_; ++h) {
            if (chosen_[h]) continue;
            const double cost = cost_with(h, nearest_distance.data());
            if (best == n_ || cost < best_cost) best = h, best_cost = cost;
        }
        const Value *to_best = row(best);
        for (std::size_t i = 0; i < n_; ++i) nearest_distance[i] = std::min(nearest_distance[i], to_best[i]);
        take(medoids_.size(), best);
    }
}

template <typename Value>
nearest_medoids<Value> medoid_search<Value>::nearest() const {
    nearest_medoids<Value> found{std::vector<std::size_t>(n_, 0), std::vector<Value>(n_, unreached<Value>),
                                 std::vector<Value>(n_, unreached<Value>)};
    for (std::size_t p = 0; p < medoids_.size(); ++p) {
        const Value *to_medoid = row(medoids_[p]);
        for (std::size_t i = 0; i < n_; ++i) {
            if (to_medoid[i] < found.first[i]) {
                found.second[i] = found.first[i];
                found.first[i] = to_medoid[i];
                found.owner[i] = p;
            } else if (to_medoid[i] < found.second[i]) {
                found.second[i] = to_medoid[i];
            }
        }
    }
    return found;
}

template <typename Value>
bool medoid_search<Value>::improve() {
    const nearest_medoids<Value> current = nearest();
    double best_cost = cost_of(current.first);
    std::size_t best_position = 0, best_h = n_;
    std::vector<Value> kept(n_);
    for (std::size_t p = 0; p < medoids_.size(); ++p) {
        for (std::size_t i = 0; i < n_; ++i) kept[i] = current.owner[i] == p ? current.second[i] : current.first[i];
        for (std::size_t h = 0; h < n_; ++h) {
            if (chosen_[h]) continue;
            if (const double cost = cost_with(h, kept.data()); cost < best_cost)
                best_cost = cost, best_position = p, best_h = h;
        }
    }
    if (best_h == n_) return false;
    take(best_position, best_h);
    return true;
}

// Medoid `position` becomes h (a new one at the end); the list stays ascending,
// so that the tie rules follow the members' order.
template <typename Value>
void medoid_search<Value>::take(std::size_t position, std::size_t h) {
    if (position == medoids_.size()) {
        medoids_.push_back(h);
    } else {
        chosen_[medoids_[position]] = false;
        medoids_[position] = h;
    }
    chosen_[h] = true;
    std::sort(medoids_.begin(), medoids_.end());
}

template <typename Value>
pam_result medoids_searched(std::span<const Value> d, std::span<const double> weights, std::size_t k,
                            work_meter &meter) {
    medoid_search<Value> search(d, weights, meter);
    search.build(k);
    while (search.improve()) {
    }
    return search.result();
}

} // namespace

pam_result partition_around_medoids(std::span<const float> d, std::span<const double> weights, std::size_t k,
                                    work_meter &meter) {
    return medoids_searched(d, weights, k, meter);
}

pam_result partition_around_medoids(std::span<const double> d, std::span<const double> weights, std::size_t k,
                                    work_meter &meter) {
    return medoids_searched(d, weights, k, meter);
}

} // namespace kelvane
