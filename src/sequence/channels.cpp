#include "sequence/channels.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <unordered_set>

#include "sequence/named_choices.h"

namespace kelvane {

namespace {

constexpr named_choice<channel_link> link_names[] = {{channel_link::sum, "sum"}, {channel_link::mean, "mean"}};

} // namespace

std::optional<channel_link> channel_link_named(std::string_view name) { return choice_named(link_names, name); }

const char *channel_link_word(channel_link link) { return choice_word(link_names, link); }

template <typename Value>
Value channel_combination::combined(int channel, Value cost) const {
    const double weighted = weights[static_cast<std::size_t>(channel)] * static_cast<double>(cost);
    if (link == channel_link::sum) return static_cast<Value>(weighted);
    return static_cast<Value>(weighted / std::accumulate(weights.begin(), weights.end(), 0.0));
}

template float channel_combination::combined(int, float) const;
template double channel_combination::combined(int, double) const;

sequence_data joined_channels(const std::vector<sequence_data> &channels) {
    const sequence_data &first = channels.front();
    sequence_data joined;
    joined.length = first.length * static_cast<int>(channels.size());
    joined.observations = first.observations;
    joined.weights = first.weights;
    joined.weight_exponent = first.weight_exponent;
    joined.identifiers = first.identifiers;
    for (const sequence_data &channel : channels) joined.missing_count += channel.missing_count;
    joined.states.reserve(index_table_size(first.sequence_count(), joined.length));
    for (std::size_t k = 0; k < first.observations.size(); ++k)
        for (const sequence_data &channel : channels)
            joined.states.insert(joined.states.end(), channel.sequence(k), channel.sequence(k) + channel.length);
    return joined;
}

int widest_alphabet(const std::vector<sequence_data> &channels) {
    int widest = 0;
    for (const sequence_data &channel : channels) widest = std::max(widest, channel.alphabet.count());
    return widest;
}

template <typename Value>
cost_matrices_of<Value> joined_costs(const std::vector<const cost_matrices_of<Value> *> &channel_costs,
                                     const channel_combination &combination, int widest) {
    const int length = channel_costs.front()->length();
    cost_matrices_of<Value> joined(widest, length * static_cast<int>(channel_costs.size()));
    for (std::size_t c = 0; c < channel_costs.size(); ++c) {
        const cost_matrices_of<Value> &costs = *channel_costs[c];
        const int states = costs.states();
        for (int t = 1; t <= length; ++t) {
            Value *to = joined.at(static_cast<int>(c) * length + t);
            const Value *from = costs.at(t);
            for (int a = 0; a < states; ++a)
                for (int b = 0; b < states; ++b)
                    to[static_cast<std::size_t>(a) * widest + b] =
                        combination.combined(static_cast<int>(c), from[static_cast<std::size_t>(a) * states + b]);
        }
    }
    return joined;
}

template cost_matrices_of<float> joined_costs(const std::vector<const cost_matrices_of<float> *> &,
                                              const channel_combination &, int);
template cost_matrices_of<double> joined_costs(const std::vector<const cost_matrices_of<double> *> &,
                                               const channel_combination &, int);

namespace {

// Channel c's state index in byte c.
using combined_state = std::string;

std::size_t channel_state(const combined_state &state, std::size_t c) { return static_cast<unsigned char>(state[c]); }

// Every combined state that occurs, each once.
std::vector<combined_state> observed_combined_states(const std::vector<sequence_data> &channels, work_meter &meter) {
    const sequence_data &first = channels.front();
    std::unordered_set<combined_state> seen;
    combined_state state(channels.size(), 0);
    for (std::size_t k = 0; k < first.observations.size(); ++k) {
        for (int t = 0; t < first.length; ++t) {
            for (std::size_t c = 0; c < channels.size(); ++c) state[c] = static_cast<char>(channels[c].sequence(k)[t]);
            seen.insert(state);
        }
        meter.spent(static_cast<std::uint64_t>(first.length) * channels.size());
    }
    return {seen.begin(), seen.end()};
}

// The combined costs of every channel at one time point, each state's row.
template <typename Value>
struct combined_costs_at {
    std::vector<std::vector<Value>> matrices; // per channel, states × states
    std::vector<int> states;

    Value cost(const combined_state &a, const combined_state &b) const {
        Value sum = 0;
        for (std::size_t c = 0; c < matrices.size(); ++c)
            sum += matrices[c][channel_state(a, c) * static_cast<std::size_t>(states[c]) + channel_state(b, c)];
        return sum;
    }
    // No pair with a gives more than this.
    Value bound(const combined_state &a) const {
        Value sum = 0;
        for (std::size_t c = 0; c < matrices.size(); ++c) {
            const Value *row = matrices[c].data() + channel_state(a, c) * static_cast<std::size_t>(states[c]);
            sum += *std::max_element(row, row + states[c]);
        }
        return sum;
    }
};

template <typename Value>
combined_costs_at<Value> costs_at(const std::vector<const cost_matrices_of<Value> *> &channel_costs,
                                  const channel_combination &combination, int t) {
    combined_costs_at<Value> at;
    for (std::size_t c = 0; c < channel_costs.size(); ++c) {
        const cost_matrices_of<Value> &costs = *channel_costs[c];
        const std::size_t size = static_cast<std::size_t>(costs.states()) * costs.states();
        std::vector<Value> matrix(size);
        for (std::size_t cell = 0; cell < size; ++cell)
            matrix[cell] = combination.combined(static_cast<int>(c), costs.at(t)[cell]);
        at.matrices.push_back(std::move(matrix));
        at.states.push_back(costs.states());
    }
    return at;
}

// The largest cost at t between two of `states` (the same one twice included, as 0).
template <typename Value>
Value largest_cost_at(const combined_costs_at<Value> &at, const std::vector<combined_state> &states,
                      work_meter &meter) {
    std::vector<std::pair<Value, std::size_t>> by_bound;
    for (std::size_t u = 0; u < states.size(); ++u) by_bound.emplace_back(at.bound(states[u]), u);
    std::sort(by_bound.begin(), by_bound.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
    Value largest = 0;
    for (std::size_t i = 0; i < by_bound.size() && by_bound[i].first > largest; ++i) {
        const combined_state &a = states[by_bound[i].second];
        // pairs with the states of greater bounds; those of smaller ones come with them in turn
        for (std::size_t j = 0; j < i; ++j) largest = std::max(largest, at.cost(a, states[by_bound[j].second]));
        meter.spent(static_cast<std::uint64_t>(i) * at.matrices.size());
    }
    return largest;
}

template <typename Value>
Value largest_dissimilarity(const std::vector<sequence_data> &channels,
                            const std::vector<const cost_matrices_of<Value> *> &channel_costs,
                            const channel_combination &combination, work_meter &meter) {
    const std::vector<combined_state> states = observed_combined_states(channels, meter);
    Value sum = 0;
    for (int t = 1; t <= channel_costs.front()->length(); ++t)
        sum += largest_cost_at(costs_at(channel_costs, combination, t), states, meter);
    return sum;
}

} // namespace

float largest_combined_dissimilarity(const std::vector<sequence_data> &channels,
                                     const std::vector<const cost_matrices *> &channel_costs,
                                     const channel_combination &combination, work_meter &meter) {
    return largest_dissimilarity(channels, channel_costs, combination, meter);
}

template <typename Value>
Value largest_combined_dissimilarity(const std::vector<sequence_data> &channels,
                                     const std::vector<const cost_matrices_of<Value> *> &channel_costs,
                                     const channel_combination &combination, work_meter &meter) {
    return largest_dissimilarity(channels, channel_costs, combination, meter);
}

template double largest_combined_dissimilarity(const std::vector<sequence_data> &,
                                               const std::vector<const cost_matrices_of<double> *> &,
                                               const channel_combination &, work_meter &);

} // namespace kelvane
