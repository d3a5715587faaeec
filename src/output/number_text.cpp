#include "output/number_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace kelvane {

namespace {

// For 0 to 999: the three digits, zero-padded, in the low bytes (first digit
// lowest, so first in memory) and the count of digits without the padding in
// the top byte.
constexpr std::array<std::uint32_t, 1000> three_digits = [] {
    std::array<std::uint32_t, 1000> table{};
    for (std::uint32_t k = 0; k < 1000; ++k) {
        const std::uint32_t count = k >= 100 ? 3 : k >= 10 ? 2 : 1;
        table[k] = ('0' + k / 100) | ('0' + k / 10 % 10) << 8 | ('0' + k % 10) << 16 | count << 24;
    }
    return table;
}();

void store_word(char *out, std::uint32_t word) { std::memcpy(out, &word, sizeof word); }

// Below 1000, without leading zeros.
char *write_leading(char *out, std::uint32_t value) {
    const std::uint32_t entry = three_digits[value];
    const std::uint32_t count = entry >> 24;
    store_word(out, (entry & 0xFFFFFF) >> (8 * (3 - count)));
    return out + count;
}

// Below 1000, as three digits.
char *write_three(char *out, std::uint32_t value) {
    store_word(out, three_digits[value]);
    return out + 3;
}

// The value in millionths, rounded to nearest, ties to even; the value is
// mantissa * 2^-shift with the mantissa below 2^24 and the shift above -9.
std::uint64_t millionths(std::uint64_t mantissa, int shift) {
    const std::uint64_t scaled = mantissa * 1000000; // below 2^44
    if (shift <= 0) return scaled << -shift;
    if (shift > 44) return 0;                          // below half a millionth
    // Adding just under a half, plus the last kept bit, rounds up past a half and ties to even.
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    return (scaled + (half - 1) + ((scaled >> shift) & 1)) >> shift;
}

} // namespace

char *write_unsigned(char *out, std::uint32_t value) {
    if (value < 1000) return write_leading(out, value);
    if (value < 1000000) return write_three(write_leading(out, value / 1000), value % 1000);
    if (value < 1000000000)
        return write_three(write_three(write_leading(out, value / 1000000), value / 1000 % 1000), value % 1000);
    out = write_three(write_leading(out, value / 1000000000), value / 1000000 % 1000);
    return write_three(write_three(out, value / 1000 % 1000), value % 1000);
}

char *write_fixed6(char *out, float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const int exponent = static_cast<int>((bits >> 23) & 0xFF);
    if (exponent >= 127 + 32) // 2^32 and above, infinities and NaNs
        return std::to_chars(out, out + max_fixed6_chars, static_cast<double>(value), std::chars_format::fixed, 6).ptr;
    *out = '-';
    out += bits >> 31;
    const std::uint64_t fraction_bits = bits & 0x7FFFFF;
    const std::uint64_t scaled = exponent == 0 ? millionths(fraction_bits, 149)
                                               : millionths(fraction_bits | 0x800000, 150 - exponent);
    out = write_unsigned(out, static_cast<std::uint32_t>(scaled / 1000000));
    *out = '.';
    const auto decimals = static_cast<std::uint32_t>(scaled % 1000000);
    return write_three(write_three(out + 1, decimals / 1000), decimals % 1000);
}

} // namespace kelvane
