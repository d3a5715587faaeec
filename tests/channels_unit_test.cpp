// M with channels: the largest combined cost at each time point between the
// combined states that occur, by hand where the states that occur leave out the
// pair of the largest costs, and against every pair tried on random costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "sequence/channels.h"

namespace kelvane {
namespace {

// `states[k][t]` as one channel's sequences (no alphabet: M reads only the indices).
sequence_data channel_of(const std::vector<std::vector<int>> &states) {
    sequence_data data;
    data.length = static_cast<int>(states.front().size());
    for (std::size_t k = 0; k < states.size(); ++k) {
        data.observations.push_back(static_cast<int>(k) + 1);
        data.weights.push_back(1);
        for (int state : states[k]) data.states.push_back(static_cast<state_index>(state));
    }
    return data;
}

void set_cost(cost_matrices &costs, int t, int a, int b, float cost) {
    costs.at(t)[a * costs.states() + b] = cost;
    costs.at(t)[b * costs.states() + a] = cost;
}

// Channel 1 of three states, channel 2 of two. The combined states that occur are
// (0,0), (2,0) and (1,1): never (2,1), so the pair of both channels' largest costs,
// (0,0) against (2,1), does not count.
//   t = 1: channel 1 c(0,1) = 1, c(0,2) = 4, c(1,2) = 2; channel 2 c(0,1) = 3.
//          (0,0)-(2,0) 4, (0,0)-(1,1) 1 + 3 = 4, (2,0)-(1,1) 2 + 3 = 5: the largest 5 (7 over every pair).
//   t = 2: c(0,1) = 0.5, c(0,2) = 1, c(1,2) = 3.5; c(0,1) = 0.25.
//          (0,0)-(2,0) 1, (0,0)-(1,1) 0.75, (2,0)-(1,1) 3.75: the largest 3.75.
// With weights 2 and 1 and the mean, each channel's cost times w_c / 3:
//   t = 1: 8/3, (2 + 3)/3, (4 + 3)/3: 8/3;  t = 2: 2/3, (1 + 0.25)/3, (7 + 0.25)/3: 7.25/3.
TEST(ChannelScale, OnlyTheCombinedStatesThatOccurCount) {
    const std::vector<sequence_data> channels = {channel_of({{0, 2}, {1, 1}}), channel_of({{0, 0}, {1, 1}})};
    cost_matrices first(3, 2), second(2, 2);
    set_cost(first, 1, 0, 1, 1), set_cost(first, 1, 0, 2, 4), set_cost(first, 1, 1, 2, 2);
    set_cost(second, 1, 0, 1, 3);
    set_cost(first, 2, 0, 1, 0.5f), set_cost(first, 2, 0, 2, 1), set_cost(first, 2, 1, 2, 3.5f);
    set_cost(second, 2, 0, 1, 0.25f);
    unmetered_work meter;
    EXPECT_EQ(largest_combined_dissimilarity(channels, {&first, &second}, {{1, 1}, channel_link::sum}, meter), 8.75f);
    EXPECT_FLOAT_EQ(largest_combined_dissimilarity(channels, {&first, &second}, {{2, 1}, channel_link::mean}, meter),
                    15.25f / 3);
}

// Every pair of the combined states that occur, the same sums in the same order.
float every_pair_tried(const std::vector<sequence_data> &channels, const std::vector<const cost_matrices *> &costs,
                       const channel_combination &combination) {
    std::set<std::vector<int>> occurring;
    for (std::size_t k = 0; k < channels.front().observations.size(); ++k)
        for (int t = 0; t < channels.front().length; ++t) {
            std::vector<int> state;
            for (const sequence_data &channel : channels) state.push_back(channel.sequence(k)[t]);
            occurring.insert(state);
        }
    float sum = 0;
    for (int t = 1; t <= costs.front()->length(); ++t) {
        float largest = 0;
        for (const std::vector<int> &a : occurring)
            for (const std::vector<int> &b : occurring) {
                float cost = 0;
                for (std::size_t c = 0; c < channels.size(); ++c)
                    cost += combination.combined(static_cast<int>(c),
                                                 costs[c]->at(t)[a[c] * costs[c]->states() + b[c]]);
                largest = std::max(largest, cost);
            }
        sum += largest;
    }
    return sum;
}

TEST(ChannelScale, TheSearchFindsWhatEveryPairGives) {
    std::mt19937_64 random(24);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        const int channel_count = 1 + static_cast<int>(random() % 3), length = 2 + static_cast<int>(random() % 5);
        const int n = 1 + static_cast<int>(random() % 30);
        std::vector<sequence_data> channels;
        std::vector<cost_matrices> costs;
        for (int c = 0; c < channel_count; ++c) {
            const int states = 1 + static_cast<int>(random() % 7);
            std::vector<std::vector<int>> sequences(static_cast<std::size_t>(n));
            for (auto &sequence : sequences)
                for (int t = 0; t < length; ++t) sequence.push_back(static_cast<int>(random() % states));
            channels.push_back(channel_of(sequences));
            cost_matrices matrix(states, length);
            // costs of either sign (negative weights give those), ties among them
            for (int t = 1; t <= length; ++t)
                for (int a = 0; a < states; ++a)
                    for (int b = 0; b < a; ++b) set_cost(matrix, t, a, b, static_cast<float>(random() % 13) / 4 - 1);
            costs.push_back(std::move(matrix));
        }
        std::vector<const cost_matrices *> pointers;
        for (const cost_matrices &matrix : costs) pointers.push_back(&matrix);
        channel_combination combination{{}, random() % 2 == 0 ? channel_link::sum : channel_link::mean};
        for (int c = 0; c < channel_count; ++c) combination.weights.push_back(0.1 + static_cast<double>(random() % 50) / 7);
        unmetered_work meter;
        EXPECT_EQ(largest_combined_dissimilarity(channels, pointers, combination, meter),
                  every_pair_tried(channels, pointers, combination));
    }
}

} // namespace
} // namespace kelvane
