// The alphabet: distinct state codes in order of first appearance; a code's
// slot is its state index. A missing code is a state of its own.
#pragma once

#include <cstdint>
#include <vector>

namespace kelvane {

// A value as the host gave it, with whether it is one of the host's missing codes.
struct data_value {
    double value;
    bool missing;
};

// Why a value cannot become a state.
enum class state_refusal { none, not_whole_number, too_many_states };

class state_table {
public:
    static constexpr int capacity = 50;

    int count() const { return static_cast<int>(codes_.size()); }
    // A state's code: a whole number within 32 bits, or a missing code.
    const data_value &operator[](int index) const { return codes_[static_cast<std::size_t>(index)]; }

    // The index of the code equal to value, or -1.
    int find(double value) const;
    // The index of a value not found, as the next state; -1 with the reason when it cannot be one.
    int add(data_value code, state_refusal &refusal);

private:
    std::vector<data_value> codes_;
};

} // namespace kelvane
