// The selected sequences as plain values: every state as its index in the
// alphabet (one byte per value), every weight and identifier.
#pragma once

#include <cstdint>
#include <vector>

#include "sequence/state_table.h"

namespace kelvane {

using state_index = std::uint8_t;
static_assert(state_table::capacity <= 256, "a state index must fit its byte");

// The state indices of that many sequences: one byte per value, in 64 bits for the largest runs.
constexpr std::uint64_t index_table_size(std::uint64_t sequences, int length) {
    return sequences * static_cast<std::uint64_t>(length < 0 ? 0 : length);
}

struct sequence_data {
    int length = 0;                        // T
    state_table alphabet;
    int missing_count = 0;                 // state values that were missing codes
    std::vector<int> observations;         // selected observation numbers, ascending
    std::vector<double> weights;           // as read, scaled by a power of two (sequence/weight_scale.h)
    int weight_exponent = 0;               // that power: weights[k] = the weight read × 2^weight_exponent
    std::vector<data_value> identifiers;
    std::vector<state_index> states;       // sequence-major: states[k * length + t]

    std::uint32_t sequence_count() const { return static_cast<std::uint32_t>(observations.size()); }
    const state_index *sequence(std::size_t k) const { return states.data() + k * static_cast<std::size_t>(length); }
};

} // namespace kelvane
