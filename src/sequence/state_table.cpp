#include "sequence/state_table.h"

#include "host/missing_value.h"
#include "host/text.h"

namespace kelvane {

int state_table::find(double value) const {
    for (int index = 0; index < count(); ++index)
        if (codes_[static_cast<std::size_t>(index)].value == value) return index;
    return -1;
}

int state_table::add(state_code code) {
    codes_.push_back(code);
    return count() - 1;
}

std::string state_code_text(const state_code &code) {
    if (code.missing) return missing_code_text(code.value);
    return format_text("%d", static_cast<std::int32_t>(code.value));
}

} // namespace kelvane
