// Numbers written straight into a character buffer, the same characters that
// printf gives, without its cost per call. A text's length comes from
// comparisons, not from its digits, so that consecutive numbers in a buffer
// do not wait for each other's digits.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <cstring>

namespace kelvane {

constexpr std::size_t max_unsigned_chars = 10;
constexpr std::size_t max_fixed6_chars = 48; // sign, 39 whole digits, the point, 6 decimals
constexpr std::size_t max_fixed6_double_chars = 320; // sign, 309 whole digits, the point, 6 decimals

// Both functions write whole words and may fill up to their room past `out`,
// beyond the end they return.
constexpr std::size_t unsigned_room = max_unsigned_chars + 1; // the last group's fourth byte
constexpr std::size_t fixed6_room = max_fixed6_chars;

// The digit groups are words whose first character is their lowest byte.
static_assert(std::endian::native == std::endian::little, "the digit tables assume a little-endian processor");

namespace number_text_detail {

// For 0 to 999: the three digits, zero-padded, first digit in the lowest byte.
extern const std::array<std::uint32_t, 1000> three_digits;

inline void put_three(char *out, std::uint32_t value) {
    std::memcpy(out, &three_digits[value], 3 + 1); // the fourth byte is overwritten by what follows
}

inline int unsigned_digits(std::uint32_t value) {
    static constexpr std::uint32_t powers[] = {1,      10,      100,      1000,      10000,
                                               100000, 1000000, 10000000, 100000000, 1000000000};
    const std::uint32_t nonzero = value | 1; // as many digits, for 0 too
    const int guess = (std::bit_width(nonzero) * 1233) >> 12; // 1233 / 4096 is just above log10(2)
    return guess + (nonzero >= powers[guess]);
}

// The last `digits` digits of value below 1000, without padding.
inline void put_leading(char *out, std::uint32_t value, int digits) {
    const std::uint32_t word = three_digits[value] >> (8 * (3 - digits));
    std::memcpy(out, &word, sizeof word);
}

// The digits of value, `digits` of them (the count unsigned_digits gives). Each
// group's fourth byte is overwritten by the next group, the last one by what
// follows the number.
inline void put_unsigned(char *out, std::uint32_t value, int digits) {
    char *end = out + digits;
    if (value < 1000) {
        put_leading(out, value, digits);
    } else if (value < 1000000) {
        put_leading(out, value / 1000, digits - 3);
        put_three(end - 3, value % 1000);
    } else if (value < 1000000000) {
        put_leading(out, value / 1000000, digits - 6);
        put_three(end - 6, value / 1000 % 1000);
        put_three(end - 3, value % 1000);
    } else {
        put_leading(out, value / 1000000000, 1);
        put_three(out + 1, value / 1000000 % 1000);
        put_three(out + 4, value / 1000 % 1000);
        put_three(out + 7, value % 1000);
    }
}

// The digits of the whole part of x (in millionths, below 2^52) rounded to
// nearest: from 10^k - 0.5 millionths on it has k + 1 digits (a tie rounds up
// to the even power of ten).
inline int whole_digits(double millionths) {
    if (millionths < 999999999.5) return 1 + (millionths >= 9999999.5) + (millionths >= 99999999.5);
    return 4 + (millionths >= 9999999999.5) + (millionths >= 99999999999.5) + (millionths >= 999999999999.5) +
           (millionths >= 9999999999999.5) + (millionths >= 99999999999999.5) + (millionths >= 999999999999999.5);
}

// x (whole millionths and a fraction, below 2^52) to the nearest whole number,
// ties to even, whatever the processor's rounding mode.
inline std::uint64_t round_half_even(double millionths) {
    const auto whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(millionths)); // truncates
    const double rest = millionths - static_cast<double>(whole);                           // exact
    // bitwise, not short-circuit: the fraction is as good as random, a branch on it mispredicts
    return whole + (static_cast<std::uint64_t>(rest > 0.5) | (static_cast<std::uint64_t>(rest == 0.5) & whole & 1));
}

} // namespace number_text_detail

// "%u"; returns the end of the text.
inline char *write_unsigned(char *out, std::uint32_t value) {
    const int digits = number_text_detail::unsigned_digits(value);
    number_text_detail::put_unsigned(out, value, digits);
    return out + digits;
}

// "%f" of the value widened to double: six decimals, correctly rounded, ties
// to even; "inf" and "-inf" as glibc prints them. Every NaN is "-nan", the text
// of x86's default NaN, whatever sign this processor gave the quotient 0/0.
inline char *write_fixed6(char *out, float value) {
    using namespace number_text_detail;
    const double magnitude = std::fabs(static_cast<double>(value));
    if (!(magnitude < 4294967296.0)) { // 2^32 and above, infinities and NaNs
        if (std::isnan(value)) {
            std::memcpy(out, "-nan", 4);
            return out + 4;
        }
        return std::to_chars(out, out + max_fixed6_chars, static_cast<double>(value), std::chars_format::fixed, 6).ptr;
    }
    *out = '-';
    out += std::signbit(value);
    const double millionths = magnitude * 1e6; // exact: at most 24 + 14 significant bits
    const int digits = whole_digits(millionths);
    const std::uint64_t scaled = round_half_even(millionths);
    put_unsigned(out, static_cast<std::uint32_t>(scaled / 1000000), digits);
    out += digits;
    *out = '.';
    const auto decimals = static_cast<std::uint32_t>(scaled % 1000000);
    put_three(out + 1, decimals / 1000);
    put_three(out + 4, decimals % 1000);
    return out + 7;
}

// "%f" of a double (a `double` run's values): six decimals of its exact value,
// rounded as printf rounds them; NaN as above.
inline char *write_fixed6(char *out, double value) {
    if (std::isnan(value)) {
        std::memcpy(out, "-nan", 4);
        return out + 4;
    }
    return std::to_chars(out, out + max_fixed6_double_chars, value, std::chars_format::fixed, 6).ptr;
}

// The room write_fixed6 needs for a value of that type.
template <typename Value>
constexpr std::size_t fixed6_room_of = sizeof(Value) == sizeof(float) ? max_fixed6_chars : max_fixed6_double_chars;

// The double that write_fixed6's text reads back as, without the text: the
// millionths are a whole number below 2^53, so one division rounds as a
// correct reading of the decimals does; from 2^32 on a float is whole, its text exact.
inline double fixed6_value(float value) {
    const double magnitude = std::fabs(static_cast<double>(value));
    if (!(magnitude < 4294967296.0)) return static_cast<double>(value);
    const double read = static_cast<double>(number_text_detail::round_half_even(magnitude * 1e6)) / 1e6;
    return std::signbit(value) ? -read : read;
}

// A decimal number as text, digits with at most one '.' and an exponent (e or E, a sign, digits), nothing
// before or after it, read to the nearest double whatever the process's locale; none for any other text.
std::optional<double> read_decimal(std::string_view text);

} // namespace kelvane
