// printf-style formatting into std::string, with or without the fixed line caps
// of the report (a cap counts the terminating NUL; longer text is cut).
#pragma once

#include <cstddef>
#include <string>

namespace kelvane {

[[gnu::format(printf, 1, 2)]] std::string format_text(const char *format, ...);
[[gnu::format(printf, 2, 3)]] std::string format_capped(std::size_t cap, const char *format, ...);

// The shortest text that reads back as the same double ("1.5", "1e+300").
std::string shortest_text(double value);

} // namespace kelvane
