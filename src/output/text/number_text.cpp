#include "output/text/number_text.h"

namespace kelvane::number_text_detail {

const std::array<std::uint32_t, 1000> three_digits = [] {
    std::array<std::uint32_t, 1000> table{};
    for (std::uint32_t k = 0; k < 1000; ++k)
        table[k] = ('0' + k / 100) | ('0' + k / 10 % 10) << 8 | ('0' + k % 10) << 16;
    return table;
}();

} // namespace kelvane::number_text_detail
