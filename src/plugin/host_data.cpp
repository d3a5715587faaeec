#include "plugin/host_data.h"

#include <cmath>
#include <limits>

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

// The states of one observation, appended to data.states.
void read_states(sequence_data &data, int observation, int &recent) {
    for (int variable = 1; variable <= data.length; ++variable) {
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

sequence_data read_sequences(const sequence_layout &layout, work_meter &meter) {
    sequence_data data;
    data.length = layout.length();
    const int first = SF_in1();
    if (SF_in2() < first) return data;
    data.states.reserve(index_table_size(static_cast<std::uint64_t>(SF_in2() - first) + 1, data.length));

    int recent = -1;
    // in 64 bits: an in-range may end at the largest int
    for (long long observation = first; observation <= SF_in2(); ++observation) {
        const int number = static_cast<int>(observation);
        if (!SF_ifobs(number)) continue;
        if (layout.missing_trailing_unselects && read_value(layout.trailing_variable(), number).missing) continue;
        data.observations.push_back(number);
        read_states(data, number, recent);
        data.weights.push_back(read_weight(layout, number));
        data.identifiers.push_back(read_value(layout.identifier_variable(), number));
        meter.spent(static_cast<std::uint64_t>(layout.variable_count) * units_per_host_read);
    }
    if (const std::optional<std::size_t> lost = scale_weights(data.weights, &data.weight_exponent))
        throw weights_beyond_one_scale(data.observations[*lost], layout.weight_variable());
    return data;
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
