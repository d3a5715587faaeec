// The inner loop of the dissimilarities: one sequence against a group of 32
// others at a time, each lane summing its own pair in time order, one
// single-precision (or, with `double`, double) addition per time point (the
// zero diagonal cost where the states agree, which leaves the sum unchanged).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "sequence/cost_matrices.h"
#include "sequence/cpu_features.h"
#include "sequence/sequence_data.h"

namespace kelvane {

// How a kernel reads the groups' states: a byte a lane, or four, the byte offsets
// 4s to 4s + 3 of state s's cost in a row of floats (for table lookups that
// give whole floats; 4 times the memory, so only for the kernels that need it).
enum class group_layout { states, cost_offsets };

// Sequences regrouped for the kernels: groups of group_width, time-major within
// a group (group[t * group_width + lane], or its four bytes from
// group[(t * group_width + lane) * 4] in cost offsets); lanes past the last
// sequence hold state 0.
class sequence_groups {
public:
    static constexpr std::size_t group_width = 32;

    sequence_groups() : sequence_groups(0, 0) {}
    sequence_groups(int length, std::size_t capacity, group_layout layout = group_layout::states);
    void append(const state_index *sequence);

    int length() const { return length_; }
    const std::uint8_t *group(std::size_t g) const { return bytes_.data() + g * group_bytes(); }
    // The groups that hold the first `sequences` sequences.
    static std::size_t groups_for(std::size_t sequences) { return (sequences + group_width - 1) / group_width; }

private:
    std::size_t group_bytes() const { return static_cast<std::size_t>(length_) * group_width * lane_bytes_; }
    int length_;
    std::size_t lane_bytes_;
    std::size_t size_ = 0;
    std::vector<std::uint8_t> bytes_;
};

// How a kernel reads a cost row of width w: as w values; for floats, as four
// planes of w bytes, plane k holding byte k (from the least significant) of
// every cost; for doubles, as two planes of w 32-bit words, the costs' low
// words, then their high words.
enum class row_layout { floats, byte_planes, word_planes };

// The cost matrices as rows padded to what a kernel reads: row(t, a)[b] is
// the cost between states a and b at time t (0-based), or in byte planes
// planes(t, a)[k * w + b] its byte k (in word planes, word k of 32 bits); padding is 0.
template <typename Value>
class cost_rows_of {
public:
    cost_rows_of(const cost_matrices_of<Value> &costs, std::size_t row_width, row_layout layout);

    int states() const { return states_; }
    const Value *row(int t, state_index a) const {
        return values_.data() + (static_cast<std::size_t>(t) * states_ + a) * stride_;
    }
    const std::uint8_t *planes(int t, state_index a) const { return reinterpret_cast<const std::uint8_t *>(row(t, a)); }

private:
    int states_;
    std::size_t stride_;
    std::vector<Value> values_;
};

using cost_rows = cost_rows_of<float>;

// Writes out[k], for k below groups * group_width, the dissimilarity between
// `sequence` and sequence k of the groups.
template <typename Value>
using row_kernel_of = void (*)(const cost_rows_of<Value> &costs, const state_index *sequence,
                               const sequence_groups &others, std::size_t groups, Value *out);

using row_kernel = row_kernel_of<float>;

// A kernel, what it needs of the processor, the alphabets it handles and how
// it reads the cost rows and the groups. Every kernel of a precision gives the same bits.
template <typename Value>
struct row_kernel_entry_of {
    const char *name;
    cpu_feature needs;
    int max_states;
    std::size_t (*row_width)(int states);
    row_layout rows;
    group_layout lanes;
    row_kernel_of<Value> function;

    bool handles(int states) const { return states <= max_states && cpu_supports(needs); }
    cost_rows_of<Value> rows_for(const cost_matrices_of<Value> &costs) const {
        return cost_rows_of<Value>(costs, row_width(costs.states()), rows);
    }
    sequence_groups groups_for(int length, std::size_t capacity) const {
        return sequence_groups(length, capacity, lanes);
    }
};

using row_kernel_entry = row_kernel_entry_of<float>;

// Every kernel built in of that precision, fastest first.
template <typename Value = float>
std::span<const row_kernel_entry_of<Value>> row_kernels();

// The kernel of that name when given (nullptr when it is unknown or cannot run
// the alphabet here), else the fastest one that can.
template <typename Value = float>
const row_kernel_entry_of<Value> *choose_row_kernel(int states, std::string_view requested = {});

} // namespace kelvane
