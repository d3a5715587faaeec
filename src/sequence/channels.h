// Several channels (domains) of the same time points, each with its own
// alphabet and costs, combined at each time point by weights. For the pairs a
// run of C channels of T time points is one run of C × T: sequence k's channel
// blocks in turn, the costs at c × T + t channel c's costs at t times its
// factor, so that every pass over pairs takes it as it is.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "sequence/cost_matrices.h"
#include "sequence/sequence_data.h"
#include "sequence/work_meter.h"

namespace kelvane {

enum class channel_link { sum, mean };

// The link a word names ("sum", "mean"), or nothing.
std::optional<channel_link> channel_link_named(std::string_view name);
const char *channel_link_word(channel_link link);

struct channel_combination {
    std::vector<double> weights; // one per channel, positive
    channel_link link = channel_link::sum;

    // Channel c's cost at a time point as the combined cost counts it, rounded
    // once into the cost's precision (single, or double with `double`): w_c ×
    // cost, divided by the weights' sum for mean.
    template <typename Value>
    Value combined(int channel, Value cost) const;
};

// One sequence_data per channel, each the block of channel c as a run of its
// own, joined into the run over all of them: the same observations, weights and
// identifiers, a sequence of C × T states each its index in its own channel's
// alphabet, and no alphabet of its own.
sequence_data joined_channels(const std::vector<sequence_data> &channels);

// The largest channel alphabet: the joined run's cost matrices are that wide.
int widest_alphabet(const std::vector<sequence_data> &channels);

// The joined run's C × T cost matrices, `widest` states wide: at c × T + t
// channel c's combined costs at t, 0 beyond its own states; in the channels' precision.
template <typename Value>
cost_matrices_of<Value> joined_costs(const std::vector<const cost_matrices_of<Value> *> &channel_costs,
                                     const channel_combination &combination, int widest);

// M with channels: the sum over the time points t, in the costs' precision and in
// time order, of the largest combined cost at t between two combined states
// that occur in the data (at any time point), a combined state being the
// channels' states of one sequence at one time point. The combined cost at t of
// a pair is the channels' combined costs (channel_combination::combined) added
// in channel order. Pairs are tried from the combined states whose own largest
// possible cost is greatest down, so that the search stops once no pair left
// can beat the largest found; the meter is told of each pair tried.
float largest_combined_dissimilarity(const std::vector<sequence_data> &channels,
                                     const std::vector<const cost_matrices *> &channel_costs,
                                     const channel_combination &combination, work_meter &meter);
// The same in double, for a `double` run's costs (a template, so that a braced list of
// single-precision costs picks the one above).
template <typename Value>
Value largest_combined_dissimilarity(const std::vector<sequence_data> &channels,
                                     const std::vector<const cost_matrices_of<Value> *> &channel_costs,
                                     const channel_combination &combination, work_meter &meter);

} // namespace kelvane
