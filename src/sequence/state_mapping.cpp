#include "sequence/state_mapping.h"

#include <algorithm>

namespace kelvane {

chunk_mapping::chunk_mapping(std::vector<sequence_data> &channels, missing_test is_missing)
    : channels_(channels), is_missing_(is_missing),
      width_(channels.front().length * static_cast<int>(channels.size())) {}

std::size_t chunk_mapping::observations_per(std::size_t values) const {
    return width_ <= 0 ? values : std::max<std::size_t>(1, values / static_cast<std::size_t>(width_));
}

std::size_t chunk_mapping::channel_of(std::size_t position) const {
    return position % static_cast<std::size_t>(width_) / static_cast<std::size_t>(channels_.front().length);
}

state_index &chunk_mapping::destination(std::size_t position) {
    const std::size_t width = static_cast<std::size_t>(width_), length = static_cast<std::size_t>(channels_.front().length);
    return channels_[channel_of(position)].states[(first_ + position / width) * length + position % width % length];
}

worker_team::task chunk_mapping::start(worker_team &team, const value_chunk &chunk, std::size_t first) {
    const std::size_t observations = width_ <= 0 ? 0 : chunk.size() / static_cast<std::size_t>(width_);
    first_ = first;
    for (sequence_data &channel : channels_)
        channel.states.resize(index_table_size(first + observations, channel.length));
    const std::size_t per_piece = observations_per(piece_values);
    pieces_.resize((observations + per_piece - 1) / per_piece);
    return team.start(pieces_.size(), [this, &chunk, first, observations, per_piece](std::size_t p) {
        const std::size_t begin = p * per_piece;
        map_piece(chunk, first, begin, std::min(begin + per_piece, observations), pieces_[p]);
    });
}

// Observations begin..end of the chunk: each value found by its alphabet stored, the others kept for settle().
void chunk_mapping::map_piece(const value_chunk &chunk, std::size_t first, std::size_t begin, std::size_t end,
                              piece_result &result) const {
    result.left.clear();
    result.missing.assign(channels_.size(), 0);
    const std::size_t length = static_cast<std::size_t>(channels_.front().length);
    std::vector<int> recent(channels_.size(), -1);
    for (std::size_t o = begin; o < end; ++o) {
        std::size_t position = o * static_cast<std::size_t>(width_);
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            const state_table &alphabet = channels_[c].alphabet;
            state_index *out = channels_[c].states.data() + (first + o) * length;
            int &last = recent[c];
            for (std::size_t t = 0; t < length; ++t, ++position) {
                const double value = chunk.value(position);
                // sequences mostly stay in a state: try the last one first
                const int index = last >= 0 && alphabet[last].value == value ? last : alphabet.find(value);
                if (index < 0) {
                    result.left.push_back(position);
                    continue;
                }
                if (alphabet[index].missing) ++result.missing[c];
                out[t] = static_cast<state_index>(index);
                last = index;
            }
        }
    }
}

int chunk_mapping::index_of(sequence_data &channel, double value, state_refusal &refusal) {
    refusal = state_refusal::none;
    const int index = channel.alphabet.find(value);
    return index >= 0 ? index : channel.alphabet.add({value, is_missing_(value)}, refusal);
}

std::optional<state_failure> chunk_mapping::settle(const value_chunk &chunk) {
    for (const piece_result &piece : pieces_) {
        for (std::size_t c = 0; c < channels_.size(); ++c) channels_[c].missing_count += piece.missing[c];
        for (const std::size_t position : piece.left) {
            sequence_data &channel = channels_[channel_of(position)];
            state_refusal refusal = state_refusal::none;
            const int index = index_of(channel, chunk.value(position), refusal);
            if (index < 0) return state_failure{position, refusal};
            if (channel.alphabet[index].missing) ++channel.missing_count;
            destination(position) = static_cast<state_index>(index);
        }
    }
    return std::nullopt;
}

std::optional<state_failure> chunk_mapping::first_refused(const value_chunk &chunk) {
    for (std::size_t position = 0; position < chunk.size(); ++position) {
        state_refusal refusal = state_refusal::none;
        if (index_of(channels_[channel_of(position)], chunk.value(position), refusal) < 0)
            return state_failure{position, refusal};
    }
    return std::nullopt;
}

} // namespace kelvane
