#include "plugin/host_data.h"

#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <utility>

#include "host/host_services.h"
#include "host/run_error.h"
#include "output/window/messages.h"
#include "sequence/state_mapping.h"
#include "sequence/weight_scale.h"

namespace kelvane {

namespace {

double read_number(int variable, int observation) {
    double value = 0;
    if (int code = SF_vdata(variable, observation, &value); code != 0)
        throw unreadable_value(variable, observation, code);
    return value;
}

data_value read_value(int variable, int observation) {
    const double value = read_number(variable, observation);
    return {value, SF_is_missing(value)};
}

bool host_says_missing(double value) { return SF_is_missing(value); }

double read_weight(const sequence_layout &layout, int observation) {
    const data_value weight = read_value(layout.weight_variable(), observation);
    if (weight.missing || !std::isfinite(weight.value)) throw unusable_weight(observation, layout.weight_variable());
    // the sums are single precision: a larger weight makes them infinite
    if (std::fabs(weight.value) > std::numeric_limits<float>::max())
        throw weight_beyond_single_precision(observation, layout.weight_variable());
    return weight.value;
}

// The selected observations from the first in range on, a chunk at a time: each
// one's state values into the chunk, its number, weight and identifier into data.
class observation_reader {
public:
    observation_reader(const sequence_layout &layout, sequence_data &data, work_meter &meter)
        : layout_(layout), data_(data), meter_(meter), next_(SF_in1()), last_(SF_in2()) {}

    bool done() const { return next_ > last_; }

    // At most `count` more observations. A failure (a value, a weight, Break) is
    // returned rather than thrown, the chunk holding the values read before it, so
    // that a state those values cannot give is told first, as it came first.
    std::exception_ptr read(value_chunk &chunk, std::size_t count) {
        try {
            for (std::size_t read = 0; read < count && !done(); ++next_) {
                const int number = static_cast<int>(next_);
                if (!SF_ifobs(number)) continue;
                if (layout_.missing_trailing_unselects && read_value(layout_.trailing_variable(), number).missing)
                    continue;
                data_.observations.push_back(number);
                for (int variable = 1; variable <= layout_.length(); ++variable) chunk.add(read_number(variable, number));
                data_.weights.push_back(read_weight(layout_, number));
                data_.identifiers.push_back(read_value(layout_.identifier_variable(), number));
                meter_.spent(static_cast<std::uint64_t>(layout_.variable_count) * units_per_host_read);
                ++read;
            }
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

private:
    const sequence_layout &layout_;
    sequence_data &data_;
    work_meter &meter_;
    long long next_, last_; // in 64 bits: an in-range may end at the largest int
};

// Stops the run on a value of the chunk (its first observation being sequence `first`) that cannot be a state.
void throw_refused(const std::optional<state_failure> &failure, const value_chunk &chunk, const sequence_data &data,
                   std::size_t first, int width) {
    if (!failure) return;
    const std::size_t sequence = first + failure->position / static_cast<std::size_t>(width);
    const int variable = static_cast<int>(failure->position % static_cast<std::size_t>(width)) + 1;
    const double value = chunk.value(failure->position);
    throw unusable_state(failure->refusal, {value, host_says_missing(value)}, data.observations[sequence], variable);
}

// The states of every selected observation: the calling thread reads a chunk
// while the team maps the one before.
void read_states(const sequence_layout &layout, std::vector<sequence_data> &channels, work_meter &meter,
                 worker_team &team) {
    sequence_data &data = channels.front();
    chunk_mapping mapping(channels, host_says_missing);
    observation_reader reader(layout, data, meter);
    std::array<value_chunk, 2> chunks;
    const value_chunk *mapped = nullptr; // the chunk before, its first observation being sequence mapped_first
    std::size_t mapped_first = 0;
    std::optional<worker_team::task> mapping_task; // mapping it meanwhile
    const auto settle_mapped = [&] {
        std::exchange(mapping_task, std::nullopt)->finish();
        throw_refused(mapping.settle(*mapped), *mapped, data, mapped_first, mapping.width());
    };
    for (std::size_t k = 0; !reader.done(); k ^= 1) {
        value_chunk &chunk = chunks[k];
        const std::size_t first = data.observations.size();
        chunk.clear();
        const std::exception_ptr failure = reader.read(chunk, mapping.chunk_observations());
        if (mapping_task) settle_mapped();
        if (failure) {
            throw_refused(mapping.first_refused(chunk), chunk, data, first, mapping.width());
            std::rethrow_exception(failure);
        }
        mapping_task.emplace(mapping.start(team, chunk, first));
        mapped = &chunk, mapped_first = first;
    }
    if (mapping_task) settle_mapped();
}

} // namespace

std::vector<sequence_data> read_channel_sequences(const sequence_layout &layout, work_meter &meter, worker_team &team) {
    std::vector<sequence_data> channels(static_cast<std::size_t>(layout.channels));
    for (sequence_data &channel : channels) channel.length = layout.time_points();
    sequence_data &first_channel = channels.front();
    const int first = SF_in1();
    if (SF_in2() < first) return channels;
    for (sequence_data &channel : channels)
        channel.states.reserve(index_table_size(static_cast<std::uint64_t>(SF_in2() - first) + 1, channel.length));

    read_states(layout, channels, meter, team);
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
