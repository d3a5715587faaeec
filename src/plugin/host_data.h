// The selected observations, read from the host once: the only place that
// reads the host's data.
#pragma once

#include "sequence/sequence_data.h"
#include "sequence/work_meter.h"

namespace kelvane {

// Over the command's variable list: variables 1..T hold the states, T+1 the
// weight, T+2 the identifier.
struct sequence_layout {
    int variable_count;
    int length() const { return variable_count - 2; }
    int weight_variable() const { return variable_count - 1; }
    int identifier_variable() const { return variable_count; }
};

// Every selected observation in ascending order, telling the meter of each;
// stops the run (run_error) on a value it cannot use, naming the observation
// and the variable.
sequence_data read_sequences(const sequence_layout &layout, work_meter &meter);

} // namespace kelvane
