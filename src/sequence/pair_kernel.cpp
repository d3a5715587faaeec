#include "sequence/pair_kernel.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELVANE_AVX2_KERNELS 1
#endif

namespace kelvane {

sequence_groups::sequence_groups(int length, std::size_t capacity)
    : length_(length), states_(groups_for(capacity) * group_bytes(), 0) {}

void sequence_groups::append(const state_index *sequence) {
    state_index *lane = states_.data() + (size_ / group_width) * group_bytes() + size_ % group_width;
    for (int t = 0; t < length_; ++t) lane[static_cast<std::size_t>(t) * group_width] = sequence[t];
    ++size_;
}

cost_rows::cost_rows(const cost_matrices &costs, std::size_t row_width)
    : states_(costs.states()), stride_(row_width),
      values_(static_cast<std::size_t>(costs.length()) * costs.states() * stride_, 0.0f) {
    const std::size_t states = static_cast<std::size_t>(states_);
    for (int t = 0; t < costs.length(); ++t) {
        const float *matrix = costs.at(t + 1);
        for (std::size_t a = 0; a < states; ++a) {
            float *row = values_.data() + (static_cast<std::size_t>(t) * states + a) * stride_;
            for (std::size_t b = 0; b < states; ++b) row[b] = matrix[b * states + a];
        }
    }
}

namespace {

constexpr std::size_t group_width = sequence_groups::group_width;

void portable_kernel(const cost_rows &costs, const state_index *sequence, const sequence_groups &others,
                     std::size_t groups, float *out) {
    for (std::size_t g = 0; g < groups; ++g) {
        float sums[group_width] = {};
        const state_index *lanes = others.group(g);
        for (int t = 0; t < others.length(); ++t, lanes += group_width) {
            const float *row = costs.row(t, sequence[t]);
            for (std::size_t lane = 0; lane < group_width; ++lane) sums[lane] += row[lanes[lane]];
        }
        std::copy(sums, sums + group_width, out + g * group_width);
    }
}

#ifdef KELVANE_AVX2_KERNELS

__attribute__((target("avx2"))) inline __m256i widen(const state_index *lanes) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(lanes)));
}

// Up to eight states: the whole cost row sits in one register.
__attribute__((target("avx2"))) inline __m256 permute_lookup(const float *row, __m256i states) {
    return _mm256_permutevar8x32_ps(_mm256_loadu_ps(row), states);
}

// Up to 32 states: four registers of eight, chosen by bits 3 and 4 of the state
// (a blend takes the sign bit, so each bit is shifted there).
__attribute__((target("avx2"))) inline __m256 permute_tree_lookup(const float *row, __m256i states) {
    const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(states, 28));
    const __m256 bit4 = _mm256_castsi256_ps(_mm256_slli_epi32(states, 27));
    const __m256 low = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(row), states),
                                        _mm256_permutevar8x32_ps(_mm256_loadu_ps(row + 8), states), bit3);
    const __m256 high = _mm256_blendv_ps(_mm256_permutevar8x32_ps(_mm256_loadu_ps(row + 16), states),
                                         _mm256_permutevar8x32_ps(_mm256_loadu_ps(row + 24), states), bit3);
    return _mm256_blendv_ps(low, high, bit4);
}

__attribute__((target("avx2"))) inline __m256 gather_lookup(const float *row, __m256i states) {
    return _mm256_i32gather_ps(row, states, 4);
}

// Four accumulators of eight lanes, so that the additions of different pairs overlap.
template <__m256 (*lookup)(const float *, __m256i)>
__attribute__((target("avx2"))) void avx2_kernel(const cost_rows &costs, const state_index *sequence,
                                                 const sequence_groups &others, std::size_t groups, float *out) {
    static_assert(group_width == 32);
    for (std::size_t g = 0; g < groups; ++g) {
        __m256 sum0 = _mm256_setzero_ps(), sum1 = sum0, sum2 = sum0, sum3 = sum0;
        const state_index *lanes = others.group(g);
        for (int t = 0; t < others.length(); ++t, lanes += group_width) {
            const float *row = costs.row(t, sequence[t]);
            sum0 = _mm256_add_ps(sum0, lookup(row, widen(lanes)));
            sum1 = _mm256_add_ps(sum1, lookup(row, widen(lanes + 8)));
            sum2 = _mm256_add_ps(sum2, lookup(row, widen(lanes + 16)));
            sum3 = _mm256_add_ps(sum3, lookup(row, widen(lanes + 24)));
        }
        float *group_out = out + g * group_width;
        _mm256_storeu_ps(group_out, sum0);
        _mm256_storeu_ps(group_out + 8, sum1);
        _mm256_storeu_ps(group_out + 16, sum2);
        _mm256_storeu_ps(group_out + 24, sum3);
    }
}

// What a kernel reads of a row: one register of eight, four of them, or the
// states rounded up to eight.
std::size_t one_register(int) { return 8; }
std::size_t four_registers(int) { return 32; }

#endif

std::size_t whole_registers(int states) { return (static_cast<std::size_t>(states) + 7) / 8 * 8; }

constexpr row_kernel_entry kernels[] = {
#ifdef KELVANE_AVX2_KERNELS
    {"avx2-permute", cpu_feature::avx2, 8, one_register, avx2_kernel<permute_lookup>},
    {"avx2-permute-tree", cpu_feature::avx2, 32, four_registers, avx2_kernel<permute_tree_lookup>},
    {"avx2-gather", cpu_feature::avx2, state_table::capacity, whole_registers, avx2_kernel<gather_lookup>},
#endif
    {"portable", cpu_feature::none, state_table::capacity, whole_registers, portable_kernel},
};

} // namespace

std::span<const row_kernel_entry> row_kernels() { return kernels; }

const row_kernel_entry *choose_row_kernel(int states, std::string_view requested) {
    for (const row_kernel_entry &kernel : kernels)
        if (requested.empty() ? kernel.handles(states) : requested == kernel.name)
            return kernel.handles(states) ? &kernel : nullptr;
    return nullptr;
}

} // namespace kelvane
