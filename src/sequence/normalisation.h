// Dissimilarities on a common scale: divided by the largest one the costs
// allow, by the sequence length, or the bounded ratio 2d / (M + d).
#pragma once

#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>

#include "sequence/cost_matrices.h"

namespace kelvane {

enum class normalisation { none, maxdist, yujianbo, length };

// The normalisation a word names ("maxdist", "yujianbo", "length"), or nothing.
std::optional<normalisation> normalisation_named(std::string_view name);
// The word that names it; empty for none.
const char *normalisation_word(normalisation kind);

// M: the sum over the time points, in time order and in the costs' precision
// like a dissimilarity, of the largest cost at each.
template <typename Value>
Value largest_dissimilarity(const cost_matrices_of<Value> &costs);

template <typename Value>
struct normalisation_scale_of {
    normalisation kind = normalisation::none;
    Value largest = 0; // M, for maxdist and yujianbo
    int length = 0;    // T, for length
};

using normalisation_scale = normalisation_scale_of<float>;

// M computed once, and only when the kind needs it.
template <typename Value>
normalisation_scale_of<Value> scale_for(normalisation kind, const cost_matrices_of<Value> &costs);

// Negative weights can leave a scale without meaning: M is 0 (every cost 0 or
// below) while some cost is not, so that a pair differing there has d / M
// infinite; or M is not finite. Positive weights never do.
template <typename Value>
bool scale_undefined(const normalisation_scale_of<Value> &scale, const cost_matrices_of<Value> &costs);

// The dissimilarity of sequences `first` and `second`, d, has no finite value on the scale.
struct non_finite_normalised {
    std::size_t first, second;
    double d; // a single-precision run's float, held exactly
};

// d on the scale, in the precision of d; 0 stays 0 (even where M or T is 0).
template <typename Value>
inline Value normalised(Value d, const normalisation_scale_of<Value> &scale) {
    if (d == 0) return 0;
    switch (scale.kind) {
    case normalisation::none: return d;
    case normalisation::maxdist: return d / scale.largest;
    case normalisation::yujianbo: return Value{2} * d / (scale.largest + d);
    case normalisation::length: return d / static_cast<Value>(scale.length);
    }
    return d;
}

// out[k] = normalised(d[k]) for k below count; out may be d. Returns count, or
// the first k whose value is not finite, with out[k] and d[k] then as they were
// (negative weights can make M + d, or M, 0 where the scale has a meaning).
template <typename Value>
inline std::size_t normalise(const Value *d, std::size_t count, const normalisation_scale_of<Value> &scale,
                             Value *out) {
    for (std::size_t k = 0; k < count; ++k) {
        const Value value = normalised(d[k], scale);
        if (!std::isfinite(value)) return k;
        out[k] = value;
    }
    return count;
}

} // namespace kelvane
