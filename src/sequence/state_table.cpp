#include "sequence/state_table.h"

#include <cmath>
#include <limits>

namespace kelvane {

namespace {

bool is_int32(double value) {
    return value == std::trunc(value) && value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

int state_table::find(double value) const {
    for (int index = 0; index < count(); ++index)
        if (codes_[static_cast<std::size_t>(index)].value == value) return index;
    return -1;
}

int state_table::add(data_value code, state_refusal &refusal) {
    refusal = !code.missing && !is_int32(code.value) ? state_refusal::not_whole_number
              : count() == capacity                  ? state_refusal::too_many_states
                                                     : state_refusal::none;
    if (refusal != state_refusal::none) return -1;
    if (!code.missing) code.value = static_cast<std::int32_t>(code.value); // -0 is the code 0
    codes_.push_back(code);
    return count() - 1;
}

} // namespace kelvane
