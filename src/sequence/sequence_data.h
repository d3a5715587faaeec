// The selected sequences, read from the host once: every state as its index in
// the alphabet (one byte per value), every weight and identifier.
#pragma once

#include <cstdint>
#include <vector>

#include "sequence/state_table.h"

namespace kelvane {

// Over the command's variable list: variables 1..T hold the states, T+1 the
// weight, T+2 the identifier.
struct sequence_layout {
    int variable_count;
    int length() const { return variable_count - 2; }
    int weight_variable() const { return variable_count - 1; }
    int identifier_variable() const { return variable_count; }
};

struct identifier_value {
    double value;
    bool missing;
};

using state_index = std::uint8_t;
static_assert(state_table::capacity <= 256, "a state index must fit its byte");

struct sequence_data {
    int length = 0;                        // T
    state_table alphabet;
    int missing_count = 0;                 // state values that were missing codes
    std::vector<int> observations;         // selected observation numbers, ascending
    std::vector<double> weights;
    std::vector<identifier_value> identifiers;
    std::vector<state_index> states;       // sequence-major: states[k * length + t]

    std::uint32_t sequence_count() const { return static_cast<std::uint32_t>(observations.size()); }
    const state_index *sequence(std::size_t k) const { return states.data() + k * static_cast<std::size_t>(length); }
};

// Reads the selected observations from the host; stops the run (run_error) on a
// value it cannot use, naming the observation and the variable.
sequence_data scan_sequences(const sequence_layout &layout);

// The data report: sequences, length, states, with the missing-value warning.
void print_data_report(const sequence_data &data);

} // namespace kelvane
