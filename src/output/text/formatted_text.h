// Text of numbers and values: printf-style formatting into std::string, with or
// without the fixed line caps of the report (a cap counts the terminating NUL;
// longer text is cut), and the texts of the host's values.
#pragma once

#include <cstddef>
#include <string>

#include "sequence/state_table.h"

namespace kelvane {

// MinGW's libstdc++ formats with the C99 printf of its own runtime (%zu), and
// its headers name the format that checks it; elsewhere, printf's own.
#ifdef __MINGW_PRINTF_FORMAT
#define KELVANE_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define KELVANE_PRINTF_FORMAT printf
#endif
[[gnu::format(KELVANE_PRINTF_FORMAT, 1, 2)]] std::string format_text(const char *format, ...);
[[gnu::format(KELVANE_PRINTF_FORMAT, 2, 3)]] std::string format_capped(std::size_t cap, const char *format, ...);

// The shortest text that reads back as the same double ("1.5", "1e+300").
std::string shortest_text(double value);

// Any value as a message or a label shows it: a missing code as the host writes
// it (".", ".a" ... ".z"), anything else as its shortest text.
std::string value_text(double value);

// A state's code as the report and the substitution file print it: "%d", or a missing code.
std::string state_code_text(const data_value &code);

} // namespace kelvane
