// The state values of a run read in chunks: the calling thread reads a chunk
// from the host, the team looks its values up in the alphabets as they stand
// (read-only meanwhile), and the calling thread then adds the values they did
// not hold yet, in read order, so that every state comes in order of first
// appearance and every index is the one a serial read gives.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "sequence/sequence_data.h"
#include "sequence/worker_team.h"

namespace kelvane {

// The state values of whole observations as the host gave them, in read order:
// each observation's width() values, channel after channel of `length` each.
class value_chunk {
public:
    void clear() { values_.clear(); }
    void add(double value) { values_.push_back(value); }
    std::size_t size() const { return values_.size(); }
    double value(std::size_t position) const { return values_[position]; }

private:
    std::vector<double> values_;
};

// The host's test of a missing value, asked on the calling thread only, and only of values
// that are no state yet: those the alphabets hold know whether they are missing.
using missing_test = bool (*)(double);

// Where a chunk's value cannot become a state, and why.
struct state_failure {
    std::size_t position;
    state_refusal refusal;
};

// Turns chunks of values into the channels' states, chunk after chunk.
class chunk_mapping {
public:
    // The values a chunk holds at most (or one observation's, when wider), so that its
    // buffer stays small whatever the dataset's size; a piece's likewise.
    static constexpr std::size_t chunk_values = std::size_t{1} << 18;
    static constexpr std::size_t piece_values = std::size_t{1} << 14;

    chunk_mapping(std::vector<sequence_data> &channels, missing_test is_missing);

    int width() const { return width_; }
    // The observations a chunk takes: as many as chunk_values holds, at least one.
    std::size_t chunk_observations() const { return observations_per(chunk_values); }

    // Looks the values of `chunk` up on the team, its first observation being
    // sequence `first`: their indices in the channels' states, those the
    // alphabets do not hold yet left for settle(). The chunk and the channels
    // stay untouched until the task is finished.
    worker_team::task start(worker_team &team, const value_chunk &chunk, std::size_t first);
    // Once the task is finished: the values left, in read order, added to their
    // alphabets; the first that cannot be a state stops it. Counts the missing values.
    std::optional<state_failure> settle(const value_chunk &chunk);

    // The first value of a chunk cut short that cannot be a state, each taken
    // in read order as a serial read does; nothing is stored.
    std::optional<state_failure> first_refused(const value_chunk &chunk);

private:
    struct piece_result {
        std::vector<std::size_t> left; // positions in the chunk, ascending
        std::vector<int> missing;      // per channel, among the values found
    };

    std::size_t observations_per(std::size_t values) const;
    void map_piece(const value_chunk &chunk, std::size_t first, std::size_t begin, std::size_t end,
                   piece_result &result) const;
    std::size_t channel_of(std::size_t position) const;
    state_index &destination(std::size_t position);
    int index_of(sequence_data &channel, double value, state_refusal &refusal);

    std::vector<sequence_data> &channels_;
    missing_test is_missing_;
    int width_;
    std::size_t first_ = 0; // the sequence of the chunk under way's first observation
    std::vector<piece_result> pieces_;
};

} // namespace kelvane
