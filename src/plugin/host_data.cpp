#include "plugin/host_data.h"

#include <cmath>
#include <limits>
#include <optional>

#include "host/host_services.h"
#include "host/run_error.h"
#include "output/window/messages.h"
#include "sequence/weight_scale.h"

namespace kelvane {

namespace {

data_value read_value(int variable, int observation) {
    double value = 0;
    if (int code = SF_vdata(variable, observation, &value); code != 0)
        throw unreadable_value(variable, observation, code);
    return {value, SF_is_missing(value)};
}

double read_weight(const sequence_layout &layout, int observation) {
    const data_value weight = read_value(layout.weight_variable(), observation);
    if (weight.missing || !std::isfinite(weight.value)) throw unusable_weight(observation, layout.weight_variable());
    // the sums are single precision: a larger weight makes them infinite
    if (std::fabs(weight.value) > std::numeric_limits<float>::max())
        throw weight_beyond_single_precision(observation, layout.weight_variable());
    return weight.value;
}

// The states of one observation in variables first..first + length - 1, appended to data.states.
void read_states(sequence_data &data, int first, int observation, int &recent) {
    for (int variable = first; variable < first + data.length; ++variable) {
        const data_value value = read_value(variable, observation);
        // sequences mostly stay in a state: try the last one first
        int index = recent >= 0 && data.alphabet[recent].value == value.value ? recent : data.alphabet.find(value.value);
        if (index < 0) {
            state_refusal refusal = state_refusal::none;
            index = data.alphabet.add(value, refusal);
            if (index < 0) throw unusable_state(refusal, value, observation, variable);
        }
        if (data.alphabet[index].missing) ++data.missing_count;
        data.states.push_back(static_cast<state_index>(index));
        recent = index;
    }
}

} // namespace

std::vector<sequence_data> read_channel_sequences(const sequence_layout &layout, work_meter &meter) {
    std::vector<sequence_data> channels(static_cast<std::size_t>(layout.channels));
    for (sequence_data &channel : channels) channel.length = layout.time_points();
    sequence_data &first_channel = channels.front();
    const int first = SF_in1();
    if (SF_in2() < first) return channels;
    for (sequence_data &channel : channels)
        channel.states.reserve(index_table_size(static_cast<std::uint64_t>(SF_in2() - first) + 1, channel.length));

    std::vector<int> recent(channels.size(), -1);
    // in 64 bits: an in-range may end at the largest int
    for (long long observation = first; observation <= SF_in2(); ++observation) {
        const int number = static_cast<int>(observation);
        if (!SF_ifobs(number)) continue;
        if (layout.missing_trailing_unselects && read_value(layout.trailing_variable(), number).missing) continue;
        first_channel.observations.push_back(number);
        for (std::size_t c = 0; c < channels.size(); ++c)
            read_states(channels[c], static_cast<int>(c) * layout.time_points() + 1, number, recent[c]);
        first_channel.weights.push_back(read_weight(layout, number));
        first_channel.identifiers.push_back(read_value(layout.identifier_variable(), number));
        meter.spent(static_cast<std::uint64_t>(layout.variable_count) * units_per_host_read);
    }
    if (const std::optional<std::size_t> lost = scale_weights(first_channel.weights, &first_channel.weight_exponent))
        throw weights_beyond_one_scale(first_channel.observations[*lost], layout.weight_variable());
    for (std::size_t c = 1; c < channels.size(); ++c) {
        channels[c].observations = first_channel.observations;
        channels[c].weights = first_channel.weights;
        channels[c].weight_exponent = first_channel.weight_exponent;
        channels[c].identifiers = first_channel.identifiers;
    }
    return channels;
}

std::vector<std::size_t> read_reference_markers(const sequence_layout &layout, const std::vector<int> &observations,
                                                work_meter &meter) {
    std::vector<std::size_t> references;
    for (std::size_t k = 0; k < observations.size(); ++k) {
        const data_value marker = read_value(layout.trailing_variable(), observations[k]);
        if (!marker.missing && marker.value != 0) references.push_back(k);
        meter.spent(units_per_host_read);
    }
    return references;
}

std::vector<double> read_group_values(const sequence_layout &layout, const std::vector<int> &observations,
                                      work_meter &meter) {
    std::vector<double> groups;
    groups.reserve(observations.size());
    for (const int observation : observations) {
        const data_value group = read_value(layout.trailing_variable(), observation);
        if (!std::isfinite(group.value) || group.value != std::trunc(group.value))
            throw group_not_whole(observation, layout.trailing_variable(), group.value);
        groups.push_back(group.value);
        meter.spent(units_per_host_read);
    }
    return groups;
}

} // namespace kelvane
