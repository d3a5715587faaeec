#include "sequence/clara.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <set>

#include "sequence/medoid_quality.h"
#include "sequence/pam.h"
#include "sequence/random_draws.h"

namespace kelvane {

clara_problem settings_problem(const clara_settings &settings) {
    if (settings.clusters < 2) return clara_problem::too_few_clusters;
    if (is_range(settings) && *settings.last_clusters < settings.clusters) return clara_problem::range_reversed;
    if (settings.samples < 1) return clara_problem::no_samples;
    if (settings.sample_size && *settings.sample_size < largest_clusters(settings))
        return clara_problem::sample_below_clusters;
    return clara_problem::none;
}

clara_check selection_problem(const clara_settings &settings, std::span<const double> weights) {
    if (const clara_problem problem = settings_problem(settings); problem != clara_problem::none) return {problem};
    if (largest_clusters(settings) > weights.size()) return {clara_problem::clusters_beyond_sequences};
    if (settings.sample_size && *settings.sample_size > weights.size()) return {clara_problem::sample_beyond_sequences};
    const auto negative = std::find_if(weights.begin(), weights.end(), [](double w) { return w < 0; });
    if (negative != weights.end())
        return {clara_problem::negative_weight, static_cast<std::size_t>(negative - weights.begin())};
    if (std::none_of(weights.begin(), weights.end(), [](double w) { return w > 0; })) return {clara_problem::no_weight};
    return {};
}

namespace {

double sum_of(std::span<const double> weights) {
    double total = 0;
    for (double w : weights) total += w;
    return total;
}

// A sequence's cluster, 0..k - 1, one sequence at a time in data order: its
// nearest medoid, the first of equals. A medoid is in its own cluster even
// where another medoid is as near (a repeated sequence), so that every cluster
// holds its medoid.
class own_cluster_rule {
public:
    explicit own_cluster_rule(std::span<const std::size_t> medoids) : medoids_(medoids) {}
    // to(c): sequence m's distance to medoid c; m above the last sequence asked of.
    template <typename To>
    std::uint32_t of(std::size_t m, To to) {
        std::size_t own = 0;
        for (std::size_t c = 1; c < medoids_.size(); ++c)
            if (to(c) < to(own)) own = c;
        if (next_medoid_ < medoids_.size() && medoids_[next_medoid_] == m) own = next_medoid_++;
        return static_cast<std::uint32_t>(own);
    }

private:
    std::span<const std::size_t> medoids_;
    std::size_t next_medoid_ = 0;
};

// Each sequence's cluster from its distances to the medoids, m-major.
template <typename Value>
std::vector<std::uint32_t> own_clusters(std::span<const Value> distances, const std::vector<std::size_t> &medoids) {
    const std::size_t k = medoids.size(), count = distances.size() / k;
    std::vector<std::uint32_t> clusters(count);
    own_cluster_rule rule(medoids);
    for (std::size_t m = 0; m < count; ++m) {
        const Value *to = distances.data() + m * k;
        clusters[m] = rule.of(m, [to](std::size_t c) { return to[c]; });
    }
    return clusters;
}

// Every sequence's cluster and the silhouette, from its distances to the medoids.
void assign_clusters(std::span<const double> weights, double total_weight, clara_result &result) {
    const std::size_t count = weights.size(), k = result.medoids.size();
    const std::vector<std::uint32_t> clusters = own_clusters(std::span<const double>(result.distances), result.medoids);
    result.clusters.resize(count);
    double silhouette_total = 0;
    for (std::size_t m = 0; m < count; ++m) {
        const double *to = result.distances.data() + m * k;
        const std::size_t own = clusters[m];
        double next = std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < k; ++c)
            if (c != own) next = std::min(next, to[c]);
        result.clusters[m] = static_cast<int>(own + 1);
        silhouette_total += weights[m] * medoid_silhouette(to[own], next);
    }
    result.silhouette = silhouette_total / total_weight;
}

// PAM on one sample's dissimilarities for k medoids, as sequence indices, ascending.
template <typename Value>
std::vector<std::size_t> sample_medoids(std::span<const std::uint32_t> members, std::span<const Value> among,
                                        std::span<const double> weights, std::size_t k, work_meter &meter) {
    std::vector<std::size_t> medoids = partition_around_medoids(among, weights, k, meter).medoids;
    for (std::size_t &medoid : medoids) medoid = members[medoid]; // members ascending: so are the medoids
    return medoids;
}

// One sample's medoids for each k of the range, and every one of them once,
// ascending: the rows its work over the selection needs.
struct sample_medoid_sets {
    std::vector<std::vector<std::size_t>> of_k;      // [k - first]
    std::vector<std::size_t> rows;                   // the medoids of every k, each once, ascending
    std::vector<std::vector<std::size_t>> positions; // of_k[i][c] is rows[positions[i][c]]
};

sample_medoid_sets medoid_sets(std::vector<std::vector<std::size_t>> of_k) {
    sample_medoid_sets sets{std::move(of_k), {}, {}};
    for (const std::vector<std::size_t> &medoids : sets.of_k)
        sets.rows.insert(sets.rows.end(), medoids.begin(), medoids.end());
    std::sort(sets.rows.begin(), sets.rows.end());
    sets.rows.erase(std::unique(sets.rows.begin(), sets.rows.end()), sets.rows.end());
    for (const std::vector<std::size_t> &medoids : sets.of_k) {
        std::vector<std::size_t> &positions = sets.positions.emplace_back();
        for (std::size_t medoid : medoids)
            positions.push_back(static_cast<std::size_t>(
                std::lower_bound(sets.rows.begin(), sets.rows.end(), medoid) - sets.rows.begin()));
    }
    return sets;
}

// One sample drawn, the dissimilarities among its members and PAM for every k
// from first to last, on the calling thread as a one-thread run has them: the
// draws, the meter's polls and any refused value come in the same order.
template <typename Value>
sample_medoid_sets clustered_sample(distance_source_of<Value> &d, std::span<const double> weights,
                                    std::span<const std::uint32_t> members, std::size_t first, std::size_t last,
                                    work_meter &meter) {
    const std::size_t n = members.size();
    std::vector<Value> among(n * n);
    d.among(members, among.data());
    std::vector<double> member_weights;
    for (std::uint32_t member : members) member_weights.push_back(weights[member]);
    std::vector<std::vector<std::size_t>> of_k;
    for (std::size_t k = first; k <= last; ++k)
        of_k.push_back(sample_medoids(members, std::span<const Value>(among), member_weights, k, meter));
    return medoid_sets(std::move(of_k));
}

// each_block(first, length, rows) for every block of the selection in order,
// rows[u * capacity + i] the distance of sets.rows[u] to sequence first + i.
template <typename Value, typename EachBlock>
void over_blocks(const distance_source_of<Value> &d, const sample_medoid_sets &sets, EachBlock each_block) {
    const std::size_t capacity = d.block_capacity();
    std::vector<Value> rows(sets.rows.size() * capacity);
    for (std::size_t b = 0; b < d.blocks(); ++b) {
        d.rows_in_block(sets.rows, b, rows.data());
        each_block(d.block_start(b), d.block_start(b + 1) - d.block_start(b), rows.data());
    }
}

// Each k's weighted mean distance to the nearest medoid over every sequence;
// each k's sum in data order, a block after another, on the calling thread.
template <typename Value>
std::vector<double> mean_nearest_distances(const distance_source_of<Value> &d, std::span<const double> weights,
                                           double total_weight, const sample_medoid_sets &sets) {
    const std::size_t capacity = d.block_capacity();
    std::vector<double> totals(sets.of_k.size(), 0.0);
    std::vector<Value> nearest(capacity);
    over_blocks(d, sets, [&](std::size_t first, std::size_t length, const Value *rows) {
        for (std::size_t s = 0; s < sets.of_k.size(); ++s) {
            std::fill_n(nearest.begin(), length, std::numeric_limits<Value>::infinity());
            for (std::size_t position : sets.positions[s]) {
                const Value *row = rows + position * capacity;
                for (std::size_t i = 0; i < length; ++i) nearest[i] = row[i] < nearest[i] ? row[i] : nearest[i];
            }
            double total = totals[s];
            for (std::size_t i = 0; i < length; ++i) total += weights[first + i] * static_cast<double>(nearest[i]);
            totals[s] = total;
        }
    });
    for (double &total : totals) total /= total_weight;
    return totals;
}

// Each k's agreement of the sample's partition with that k's reference.
template <typename Value>
std::vector<partition_agreement> agreements_with(const distance_source_of<Value> &d,
                                                 std::span<const double> counted_weights,
                                                 const sample_medoid_sets &sets,
                                                 const std::vector<std::vector<std::uint32_t>> &references) {
    const std::size_t capacity = d.block_capacity();
    std::vector<crossed_weights> crossed;
    std::vector<own_cluster_rule> rules;
    for (const std::vector<std::size_t> &medoids : sets.of_k) {
        crossed.emplace_back(medoids.size(), medoids.size());
        rules.emplace_back(medoids);
    }
    over_blocks(d, sets, [&](std::size_t first, std::size_t length, const Value *rows) {
        for (std::size_t s = 0; s < sets.of_k.size(); ++s) {
            const std::vector<std::size_t> &positions = sets.positions[s];
            for (std::size_t i = 0; i < length; ++i) {
                const std::uint32_t own =
                    rules[s].of(first + i, [&](std::size_t c) { return rows[positions[c] * capacity + i]; });
                crossed[s].add(own, references[s][first + i], counted_weights[first + i]);
            }
        }
    });
    std::vector<partition_agreement> agreements;
    for (const crossed_weights &table : crossed) agreements.push_back(table.agreement());
    return agreements;
}

// Samples side by side: each piece's work on one thread, a sample's whole, so
// that every sum is the one a one-thread run makes; the meter told of the
// batch's work first, from the calling thread, which does `meanwhile` while the
// other threads begin. A piece that fails has its sample's rows computed again
// on the caller in a one-thread run's order, which throws the first value
// refused there; the pieces before it gave none.
template <typename Value, typename Piece, typename Meanwhile>
void side_by_side(distance_source_of<Value> &d, std::span<const sample_medoid_sets> batch, worker_team &team,
                  Piece piece, Meanwhile meanwhile) {
    std::vector<std::exception_ptr> failures(batch.size());
    worker_team::task task = team.start(batch.size(), [&](std::size_t p) {
        try {
            piece(p);
        } catch (...) {
            failures[p] = std::current_exception();
        }
    });
    meanwhile();
    task.finish();
    for (std::size_t p = 0; p < batch.size(); ++p) {
        if (!failures[p]) continue;
        for (const std::vector<std::size_t> &medoids : batch[p].of_k)
            for (std::size_t medoid : medoids) d.to_every(medoid);
        std::rethrow_exception(failures[p]);
    }
}

// Samples a batch holds for each thread: enough that the threads' pieces even
// out, few enough that the meter hears of the work often.
constexpr std::size_t samples_per_thread = 1;

// The meter told of a batch's work before it is done, a row at a time as the
// rows would come one after another (a poll for each interval of it), and
// per k and sequence as many more units.
template <typename Value>
void tell_of_batch(work_meter &meter, const distance_source_of<Value> &d, std::span<const sample_medoid_sets> batch,
                   std::uint64_t per_sequence_and_k) {
    for (const sample_medoid_sets &sets : batch) {
        for (std::size_t r = 0; r < sets.rows.size(); ++r) meter.spent(d.row_work());
        if (per_sequence_and_k > 0)
            for (std::size_t s = 0; s < sets.of_k.size(); ++s) meter.spent(d.size() * per_sequence_and_k);
    }
}

// The candidates of one k: each sample's medoids, in the samples' order, and
// the first of those with the lowest cost.
struct candidates_of_k {
    std::vector<std::vector<std::size_t>> medoids;
    std::size_t winner = 0;
    double cost = 0;
};

// Samples as a one-thread run draws them, each clustered by PAM for every k
// from first to last on the calling thread, a batch at a time.
template <typename Value>
class sample_source {
public:
    // The samples of a batch, from sample `first` on; a value refused among a
    // sample's members ends the batch, and the samples before it are to be done first.
    struct batch {
        std::size_t first = 0;
        std::vector<sample_medoid_sets> samples;
        std::exception_ptr refused;
    };

    sample_source(distance_source_of<Value> &d, std::span<const double> weights, const clara_settings &settings,
                  std::size_t first, std::size_t last, work_meter &meter)
        : d_(d), weights_(weights), samples_(settings.samples), size_(effective_sample_size(settings, d.size())),
          first_(first), last_(last), meter_(meter), generator_(settings.seed),
          sampler_(static_cast<std::uint32_t>(d.size())) {}

    // The next at most `most` samples; none once every sample is drawn or a value was refused.
    void fill(batch &next, std::size_t most) {
        next.first = drawn_;
        next.samples.clear();
        next.refused = nullptr;
        while (next.samples.size() < most && drawn_ < samples_ && !refused_) {
            try {
                const std::vector<std::uint32_t> members = sampler_.draw(generator_, size_);
                next.samples.push_back(clustered_sample(d_, weights_, members, first_, last_, meter_));
                ++drawn_;
            } catch (const non_finite_normalised &) {
                next.refused = std::current_exception();
                refused_ = true;
            }
        }
    }

private:
    distance_source_of<Value> &d_;
    std::span<const double> weights_;
    std::size_t samples_, size_, first_, last_;
    work_meter &meter_;
    splitmix64 generator_;
    index_sampler sampler_;
    std::size_t drawn_ = 0;
    bool refused_ = false;
};

// Each of the R samples clustered by PAM for every k from first to last on
// the one matrix among its members, and each medoid set measured over every
// sequence; the first of the lowest cost kept (a set seen before for its k has
// the cost it had then). The caller draws and clusters the next batch while
// the other threads begin on one.
template <typename Value>
std::vector<candidates_of_k> sample_candidates(distance_source_of<Value> &d, std::span<const double> weights,
                                               double total_weight, const clara_settings &settings,
                                               std::size_t first, std::size_t last, work_meter &meter,
                                               worker_team &team) {
    const std::size_t per_batch = samples_per_thread * team.size();
    sample_source<Value> source(d, weights, settings, first, last, meter);
    std::vector<candidates_of_k> candidates(last - first + 1);
    std::vector<std::set<std::vector<std::size_t>>> tried(candidates.size());
    typename sample_source<Value>::batch current, next;
    source.fill(current, per_batch);
    while (!current.samples.empty() || current.refused) {
        const std::span<const sample_medoid_sets> samples(current.samples);
        tell_of_batch(meter, d, samples, 0);
        std::vector<std::vector<double>> costs(samples.size());
        side_by_side(
            d, samples, team,
            [&](std::size_t p) { costs[p] = mean_nearest_distances(d, weights, total_weight, samples[p]); },
            [&] { source.fill(next, per_batch); });
        if (current.refused) std::rethrow_exception(current.refused);
        for (std::size_t p = 0; p < samples.size(); ++p)
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                candidates_of_k &of_k = candidates[i];
                of_k.medoids.push_back(samples[p].of_k[i]);
                // the same medoids again have the same cost, and the first keeps a tie
                if (!tried[i].insert(samples[p].of_k[i]).second) continue;
                if (tried[i].size() == 1 || costs[p][i] < of_k.cost)
                    of_k.winner = current.first + p, of_k.cost = costs[p][i];
            }
        std::swap(current, next);
    }
    return candidates;
}

// Each k's winner with every sequence's distances to its medoids (a float
// run's held exactly in double), its cluster and the silhouette: the distances
// a block to a thread, then the clusters and silhouette a k to a thread.
template <typename Value>
std::vector<clara_result> winners_of(const distance_source_of<Value> &d, std::span<const double> weights,
                                     double total_weight, const std::vector<candidates_of_k> &candidates,
                                     work_meter &meter, worker_team &team) {
    std::vector<clara_result> winners(candidates.size());
    std::vector<std::vector<std::size_t>> of_k;
    for (std::size_t s = 0; s < candidates.size(); ++s) {
        winners[s].medoids = candidates[s].medoids[candidates[s].winner];
        winners[s].cost = candidates[s].cost;
        winners[s].distances.resize(d.size() * winners[s].medoids.size());
        of_k.push_back(winners[s].medoids);
    }
    const sample_medoid_sets sets = medoid_sets(std::move(of_k));
    for (std::size_t r = 0; r < sets.rows.size(); ++r) meter.spent(d.row_work());
    const std::size_t capacity = d.block_capacity();
    team.run(d.blocks(), [&](std::size_t b) {
        std::vector<Value> rows(sets.rows.size() * capacity);
        d.rows_in_block(sets.rows, b, rows.data());
        const std::size_t first = d.block_start(b), length = d.block_start(b + 1) - first;
        for (std::size_t s = 0; s < winners.size(); ++s) {
            const std::size_t k = winners[s].medoids.size();
            double *table = winners[s].distances.data() + first * k;
            for (std::size_t c = 0; c < k; ++c) {
                const Value *row = rows.data() + sets.positions[s][c] * capacity;
                for (std::size_t i = 0; i < length; ++i) table[i * k + c] = row[i];
            }
        }
    });
    team.run(winners.size(), [&](std::size_t s) { assign_clusters(weights, total_weight, winners[s]); });
    return winners;
}

// The distances among the medoids, from each medoid's row of the N x k table.
std::vector<double> medoid_distances(const clara_result &result) {
    const std::size_t k = result.medoids.size();
    std::vector<double> among(k * k);
    for (std::size_t a = 0; a < k; ++a)
        std::copy_n(result.distances.data() + result.medoids[a] * k, k, among.data() + a * k);
    return among;
}

// For each k, how many of its candidates partition the selection as its winner
// (whose partition is the reference) does; a medoid set that comes again agrees
// as it did the first time. Samples side by side, a batch at a time.
template <typename Value>
std::vector<stability_counts> stability_of(distance_source_of<Value> &d, std::span<const double> counted_weights,
                                           const std::vector<candidates_of_k> &candidates,
                                           const std::vector<std::vector<std::uint32_t>> &references,
                                           work_meter &meter, worker_team &team) {
    std::vector<stability_counts> counts(candidates.size());
    const std::size_t samples = candidates.front().medoids.size();
    std::vector<sample_medoid_sets> batch;
    for (std::size_t done = 0; done < samples; done += batch.size()) {
        batch.clear();
        for (std::size_t r = done; r < samples && batch.size() < samples_per_thread * team.size(); ++r) {
            std::vector<std::vector<std::size_t>> of_k;
            for (const candidates_of_k &of_this_k : candidates) of_k.push_back(of_this_k.medoids[r]);
            batch.push_back(medoid_sets(std::move(of_k)));
        }
        tell_of_batch(meter, d, std::span<const sample_medoid_sets>(batch), units_per_partition_step);
        std::vector<std::vector<partition_agreement>> agreements(batch.size());
        side_by_side(
            d, std::span<const sample_medoid_sets>(batch), team,
            [&](std::size_t p) { agreements[p] = agreements_with(d, counted_weights, batch[p], references); }, [] {});
        for (const std::vector<partition_agreement> &of_sample : agreements)
            for (std::size_t i = 0; i < counts.size(); ++i) counts[i].add(of_sample[i]);
    }
    return counts;
}

} // namespace

template <typename Value>
clara_result cluster_by_samples(distance_source_of<Value> &d, std::span<const double> weights,
                                const clara_settings &settings, work_meter &meter, worker_team &team) {
    const double total_weight = sum_of(weights);
    const std::vector<candidates_of_k> candidates = sample_candidates(
        d, weights, total_weight, settings, settings.clusters, settings.clusters, meter, team);
    return std::move(winners_of(d, weights, total_weight, candidates, meter, team).front());
}

template <typename Value>
clara_range_result cluster_range(distance_source_of<Value> &d, std::span<const double> weights,
                                 std::span<const double> counted_weights, const clara_settings &settings,
                                 work_meter &meter, worker_team &team) {
    const double total_weight = sum_of(weights);
    const std::size_t first = settings.clusters, last = largest_clusters(settings);
    const std::vector<candidates_of_k> candidates =
        sample_candidates(d, weights, total_weight, settings, first, last, meter, team);
    std::vector<clara_result> winners = winners_of(d, weights, total_weight, candidates, meter, team);
    std::vector<clara_range_entry> entries(winners.size());
    std::vector<std::vector<std::uint32_t>> references(winners.size());
    team.run(entries.size(), [&](std::size_t e) {
        clara_range_entry &entry = entries[e];
        entry.clusters = first + e;
        entry.winner = std::move(winners[e]);
        references[e] = own_clusters(std::span<const double>(entry.winner.distances), entry.winner.medoids);
        entry.quality = medoid_partition_quality(entry.winner.distances, medoid_distances(entry.winner), references[e],
                                                 weights, entry.clusters);
    });
    const std::vector<stability_counts> stability =
        stability_of(d, counted_weights, candidates, references, meter, team);
    for (std::size_t e = 0; e < entries.size(); ++e) entries[e].stability = stability[e];
    clara_range_result result{std::move(entries), 0, settings.samples};
    for (std::size_t e = 1; e < result.entries.size(); ++e)
        if (result.entries[e].quality.ams > result.entries[result.highest_ams].quality.ams ||
            std::isnan(result.entries[result.highest_ams].quality.ams))
            result.highest_ams = e;
    return result;
}

template clara_result cluster_by_samples(distance_source_of<float> &, std::span<const double>, const clara_settings &,
                                         work_meter &, worker_team &);
template clara_result cluster_by_samples(distance_source_of<double> &, std::span<const double>,
                                         const clara_settings &, work_meter &, worker_team &);
template clara_range_result cluster_range(distance_source_of<float> &, std::span<const double>,
                                          std::span<const double>, const clara_settings &, work_meter &,
                                          worker_team &);
template clara_range_result cluster_range(distance_source_of<double> &, std::span<const double>,
                                          std::span<const double>, const clara_settings &, work_meter &,
                                          worker_team &);

} // namespace kelvane
