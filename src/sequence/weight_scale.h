// The weights on a scale of their own. Rates, the centre and the clusters'
// means are quotients of weighted sums, the same at any scale, so the weights
// are multiplied by the power of two that brings the largest magnitude into
// [1, 2): exact in binary, it leaves every result of ordinary weights bit for
// bit as it was, while the single-precision sums of any number of weights can
// neither overflow nor flush a small weight to 0, and W² stays well inside
// double's range.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace kelvane {

// Scales the weights in place. When no scale can hold them, leaves them as they
// were and gives the first nonzero weight that would round to 0 in single
// precision beside the largest (their magnitudes differ by more than about 2^150).
// The power's exponent goes to *exponent when given.
std::optional<std::size_t> scale_weights(std::vector<double> &weights, int *exponent = nullptr);

} // namespace kelvane
