// The result files' line end, formatted by the output code itself: the files
// are written as bytes, so Windows gets its CR LF without the C runtime's text
// mode, which would hand the system the buffer in small pieces.
#pragma once

#include <string_view>

#if defined(_WIN32)
#define KELVANE_LINE_END "\r\n"
#else
#define KELVANE_LINE_END "\n"
#endif

namespace kelvane {

inline constexpr std::string_view line_end = KELVANE_LINE_END;

} // namespace kelvane
