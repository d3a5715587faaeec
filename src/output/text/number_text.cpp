#include "output/text/number_text.h"

#include <locale>
#include <sstream>
#include <string>

namespace kelvane::number_text_detail {

const std::array<std::uint32_t, 1000> three_digits = [] {
    std::array<std::uint32_t, 1000> table{};
    for (std::uint32_t k = 0; k < 1000; ++k)
        table[k] = ('0' + k / 100) | ('0' + k / 10 % 10) << 8 | ('0' + k % 10) << 16;
    return table;
}();

} // namespace kelvane::number_text_detail

namespace kelvane {

namespace {

// Whether the text is digits with at most one '.', at least one digit, then perhaps an exponent.
bool decimal_syntax(std::string_view text) {
    std::size_t k = 0, digits = 0;
    const auto is_digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    while (is_digit(k)) ++k, ++digits;
    if (k < text.size() && text[k] == '.') ++k;
    while (is_digit(k)) ++k, ++digits;
    if (digits == 0) return false;
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        ++k;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
        if (!is_digit(k)) return false;
        while (is_digit(k)) ++k;
    }
    return k == text.size();
}

} // namespace

std::optional<double> read_decimal(std::string_view text) {
    if (!decimal_syntax(text)) return std::nullopt;
    // the classic locale's stream: '.' as the point in any process, correctly rounded
    std::istringstream stream{std::string(text)};
    stream.imbue(std::locale::classic());
    double value = 0;
    stream >> value;
    if (stream.fail()) return std::nullopt;
    return value;
}

} // namespace kelvane
