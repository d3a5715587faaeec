// The alphabet: distinct state codes in order of first appearance; a code's
// slot is its state index. A missing code is a state of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvane {

struct state_code {
    double value;  // the value as read; whole numbers within 32 bits, or a missing code
    bool missing;
};

class state_table {
public:
    static constexpr int capacity = 50;

    int count() const { return static_cast<int>(codes_.size()); }
    const state_code &operator[](int index) const { return codes_[static_cast<std::size_t>(index)]; }

    // The index of the code equal to value, or -1.
    int find(double value) const;
    // Appends a new code and returns its index; the caller keeps within capacity.
    int add(state_code code);

private:
    std::vector<state_code> codes_;
};

// The code as the report and the substitution file print it: "%d", or ".", ".a" ...
std::string state_code_text(const state_code &code);

} // namespace kelvane
