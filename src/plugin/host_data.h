// The selected observations, read from the host once: the only place that
// reads the host's data.
#pragma once

#include <cstddef>
#include <vector>

#include "sequence/sequence_data.h"
#include "sequence/work_meter.h"
#include "sequence/worker_team.h"

namespace kelvane {

// Over the command's variable list: variables 1..T hold the states, T+1 the
// weight, T+2 the identifier, and with a trailing variable T+3 the marker of
// the references or the variable that receives the distances to the centre
// (with clara=A-B, T+3 to T+3+B-A the clusters of each k).
struct sequence_layout {
    int variable_count;
    bool trailing = false;
    bool missing_trailing_unselects = false; // a selected observation whose trailing variable is missing is left out
    int trailing_count = 1;                  // with a trailing variable: how many follow the identifier
    int channels = 1;                        // the state variables' blocks of time_points() each, a channel's in turn
    int length() const { return variable_count - (trailing ? 2 + trailing_count : 2); }
    int time_points() const { return length() / channels; }
    int weight_variable() const { return length() + 1; }
    int identifier_variable() const { return length() + 2; }
    int trailing_variable() const { return length() + 3; }
};

// Every selected observation in ascending order, telling the meter of each,
// with the weights scaled (scale_weights); stops the run (run_error) on a value
// it cannot use, or weights no scale holds, naming the observation and the variable.
// One sequence_data per channel (one without channels): channel c's block as a
// run of its own, with its own alphabet and count of missing values, the same
// observations, weights and identifiers.
// The team maps the states read to their indices while the calling thread reads on.
std::vector<sequence_data> read_channel_sequences(const sequence_layout &layout, work_meter &meter, worker_team &team);

// The selected sequences (0-based, ascending) whose trailing variable is
// neither 0 nor missing.
std::vector<std::size_t> read_reference_markers(const sequence_layout &layout, const std::vector<int> &observations,
                                                work_meter &meter);

// The trailing variable of each selected observation, none of them missing
// (the layout leaves those out); stops the run on a value that is no whole number.
std::vector<double> read_group_values(const sequence_layout &layout, const std::vector<int> &observations,
                                      work_meter &meter);

} // namespace kelvane
