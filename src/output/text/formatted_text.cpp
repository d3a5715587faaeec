#include "output/text/formatted_text.h"

#include <charconv>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "host/missing_value.h"

namespace kelvane {

namespace {

std::string vformat(std::size_t cap, const char *format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed < 0) return {};
    std::size_t size = static_cast<std::size_t>(needed) + 1;
    if (cap != 0 && size > cap) size = cap;
    std::vector<char> buffer(size);
    std::vsnprintf(buffer.data(), size, format, args);
    return std::string(buffer.data());
}

} // namespace

std::string format_text(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(0, format, args);
    va_end(args);
    return text;
}

std::string format_capped(std::size_t cap, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(cap, format, args);
    va_end(args);
    return text;
}

std::string shortest_text(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string value_text(double value) {
    return is_missing_value(value) ? missing_code_text(value) : shortest_text(value);
}

std::string state_code_text(const data_value &code) {
    if (code.missing) return missing_code_text(code.value);
    return format_text("%d", static_cast<std::int32_t>(code.value));
}

} // namespace kelvane
