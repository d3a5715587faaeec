// Numbers written straight into a character buffer, the same characters that
// printf gives, without its cost per call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvane {

constexpr std::size_t max_unsigned_chars = 10;
constexpr std::size_t max_fixed6_chars = 48; // sign, 39 whole digits, the point, 6 decimals

// Both write whole words and may fill up to their maximum past `out`, beyond the
// end they return.

// "%u"; returns the end of the text.
char *write_unsigned(char *out, std::uint32_t value);

// "%f" of the value widened to double: six decimals, correctly rounded, ties
// to even; "inf", "-nan" and the like as glibc prints them.
char *write_fixed6(char *out, float value);

} // namespace kelvane
