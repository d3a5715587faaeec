// The host's numeric missing codes: `.` is 2^1023 and `.a` to `.z` follow it,
// one step of 2^40 in the bit pattern apiece.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

constexpr std::uint64_t missing_dot_bits = 0x7FE0000000000000ULL;
constexpr std::uint64_t missing_letter_step = 0x0000010000000000ULL;

// 0 gives `.`, 1 to 26 give `.a` to `.z`.
constexpr double missing_code(int letter_index) {
    return std::bit_cast<double>(missing_dot_bits + static_cast<std::uint64_t>(letter_index) * missing_letter_step);
}

// The host's own test: every double at and above `.` is missing.
constexpr bool is_missing_value(double value) { return value >= missing_code(0); }

// The letter index of an exact missing code, or nothing for any other value.
constexpr std::optional<int> missing_letter_index(double value) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    if (bits < missing_dot_bits) return std::nullopt;
    std::uint64_t offset = bits - missing_dot_bits;
    if (offset % missing_letter_step != 0 || offset / missing_letter_step > 26) return std::nullopt;
    return static_cast<int>(offset / missing_letter_step);
}

// The exact missing code a missing value stands for: itself, or `.` for any other (an infinity).
inline double exact_missing_code(double value) { return missing_code(missing_letter_index(value).value_or(0)); }

// The missing code a text names as the host writes it (".", ".a" ... ".z"), or nothing.
inline std::optional<double> missing_code_named(std::string_view text) {
    if (text == ".") return missing_code(0);
    if (text.size() == 2 && text[0] == '.' && text[1] >= 'a' && text[1] <= 'z') return missing_code(text[1] - 'a' + 1);
    return std::nullopt;
}

// The code as the host writes it: ".", ".a" ... ".z"; "." for any other missing value.
inline std::string missing_code_text(double value) {
    std::string text = ".";
    if (auto index = missing_letter_index(value); index && *index > 0) text += static_cast<char>('a' + *index - 1);
    return text;
}

} // namespace kelvane
