#include "sequence/pair_kernel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELVANE_AVX2_KERNELS 1
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define KELVANE_NEON_KERNEL 1
#endif

namespace kelvane {

namespace {

// Byte k of a lane's entry for state s in the groups.
std::uint8_t lane_byte(std::size_t lane_bytes, state_index s, std::size_t k) {
    return static_cast<std::uint8_t>(lane_bytes == 1 ? s : 4 * s + k);
}

} // namespace

sequence_groups::sequence_groups(int length, std::size_t capacity, group_layout layout)
    : length_(length), lane_bytes_(layout == group_layout::cost_offsets ? 4 : 1),
      bytes_(groups_for(capacity) * group_bytes()) {
    for (std::size_t k = 0; k < bytes_.size(); ++k) bytes_[k] = lane_byte(lane_bytes_, 0, k % lane_bytes_);
}

void sequence_groups::append(const state_index *sequence) {
    // Sequences of length 0 take no bytes: no lane to point into.
    if (length_ > 0) {
        std::uint8_t *lane = bytes_.data() + (size_ / group_width) * group_bytes() + size_ % group_width * lane_bytes_;
        for (int t = 0; t < length_; ++t, lane += group_width * lane_bytes_)
            for (std::size_t k = 0; k < lane_bytes_; ++k) lane[k] = lane_byte(lane_bytes_, sequence[t], k);
    }
    ++size_;
}

namespace {

// Byte k of the cost of state b into plane k of a row of planes that wide.
void write_bytes(std::uint8_t *planes, std::size_t width, std::size_t b, float cost) {
    const auto bits = std::bit_cast<std::uint32_t>(cost);
    for (std::size_t k = 0; k < 4; ++k) planes[k * width + b] = static_cast<std::uint8_t>(bits >> (8 * k));
}

// The low word of the cost of state b into the first plane of a row of `width` doubles, its high word into the second.
void write_words(double *row, std::size_t width, std::size_t b, double cost) {
    const auto bits = std::bit_cast<std::uint64_t>(cost);
    const auto low = static_cast<std::uint32_t>(bits), high = static_cast<std::uint32_t>(bits >> 32);
    auto *words = reinterpret_cast<unsigned char *>(row); // bytes may alias the doubles
    std::memcpy(words + sizeof low * b, &low, sizeof low);
    std::memcpy(words + sizeof low * (width + b), &high, sizeof high);
}

} // namespace

template <typename Value>
cost_rows_of<Value>::cost_rows_of(const cost_matrices_of<Value> &costs, std::size_t row_width, row_layout layout)
    : states_(costs.states()), stride_(row_width),
      values_(static_cast<std::size_t>(costs.length()) * costs.states() * stride_, Value{0}) {
    const std::size_t states = static_cast<std::size_t>(states_);
    for (int t = 0; t < costs.length(); ++t) {
        const Value *matrix = costs.at(t + 1);
        for (std::size_t a = 0; a < states; ++a) {
            Value *row = values_.data() + (static_cast<std::size_t>(t) * states + a) * stride_;
            for (std::size_t b = 0; b < states; ++b) {
                const Value cost = matrix[b * states + a];
                if constexpr (std::is_same_v<Value, float>)
                    if (layout == row_layout::byte_planes) {
                        write_bytes(reinterpret_cast<std::uint8_t *>(row), stride_, b, cost);
                        continue;
                    }
                if constexpr (std::is_same_v<Value, double>)
                    if (layout == row_layout::word_planes) {
                        write_words(row, stride_, b, cost);
                        continue;
                    }
                row[b] = cost;
            }
        }
    }
}

template class cost_rows_of<float>;
template class cost_rows_of<double>;

namespace {

constexpr std::size_t group_width = sequence_groups::group_width;

template <typename Value>
void portable_kernel(const cost_rows_of<Value> &costs, const state_index *sequence, const sequence_groups &others,
                     std::size_t groups, Value *out) {
    for (std::size_t g = 0; g < groups; ++g) {
        Value sums[group_width] = {};
        const state_index *lanes = others.group(g);
        for (int t = 0; t < others.length(); ++t, lanes += group_width) {
            const Value *row = costs.row(t, sequence[t]);
            for (std::size_t lane = 0; lane < group_width; ++lane) sums[lane] += row[lanes[lane]];
        }
        std::copy(sums, sums + group_width, out + g * group_width);
    }
}

#ifdef KELVANE_AVX2_KERNELS

__attribute__((target("avx2"))) inline __m256i widen(const state_index *lanes) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(lanes)));
}

// Up to 8 * registers entries of 32 bits: a permute of each register of eight,
// then a blend a level chosen by the index's bit 3 and up (a blend takes the
// sign bit, so each bit is shifted there). One register holds up to eight states'
// costs whole; four, up to 32.
template <int registers>
__attribute__((target("avx2"))) inline __m256 tree_lookup(const float *row, __m256i index) {
    static_assert(registers == 1 || registers == 2 || registers == 4);
    if constexpr (registers == 1) {
        return _mm256_permutevar8x32_ps(_mm256_loadu_ps(row), index);
    } else {
        constexpr int half = registers / 2;
        constexpr int bit = half == 1 ? 3 : 4; // the index's bit that picks the upper half
        const __m256 low = tree_lookup<half>(row, index), high = tree_lookup<half>(row + 8 * half, index);
        return _mm256_blendv_ps(low, high, _mm256_castsi256_ps(_mm256_slli_epi32(index, 31 - bit)));
    }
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

// Doubles: four lanes a register, eight accumulators for a group.

// Up to 8 * registers states, a row of doubles held as two planes of 32-bit
// words (the costs' low words, then their high words): eight lanes' low and
// high words by the float kernels' permutes, interleaved into two registers of
// doubles, lanes 0, 1, 4, 5 and 2, 3, 6, 7, put back in order at the end.
template <int registers>
__attribute__((target("avx2"))) void avx2_word_planes_rows(const cost_rows_of<double> &costs,
                                                           const state_index *sequence,
                                                           const sequence_groups &others, std::size_t groups,
                                                           double *out) {
    static_assert(group_width == 32);
    for (std::size_t g = 0; g < groups; ++g) {
        __m256d sums[8];
        for (__m256d &sum : sums) sum = _mm256_setzero_pd();
        const state_index *lanes = others.group(g);
        for (int t = 0; t < others.length(); ++t, lanes += group_width) {
            // the intrinsics' loads may alias: the row's doubles read as words
            const auto *low_words = reinterpret_cast<const float *>(costs.row(t, sequence[t]));
            const float *high_words = low_words + 8 * registers;
            for (std::size_t j = 0; j < 4; ++j) {
                const __m256i states = widen(lanes + 8 * j);
                const __m256i low = _mm256_castps_si256(tree_lookup<registers>(low_words, states));
                const __m256i high = _mm256_castps_si256(tree_lookup<registers>(high_words, states));
                sums[2 * j] = _mm256_add_pd(sums[2 * j], _mm256_castsi256_pd(_mm256_unpacklo_epi32(low, high)));
                sums[2 * j + 1] = _mm256_add_pd(sums[2 * j + 1], _mm256_castsi256_pd(_mm256_unpackhi_epi32(low, high)));
            }
        }
        for (std::size_t j = 0; j < 4; ++j) {
            double *eight = out + g * group_width + 8 * j;
            _mm256_storeu_pd(eight, _mm256_permute2f128_pd(sums[2 * j], sums[2 * j + 1], 0x20));
            _mm256_storeu_pd(eight + 4, _mm256_permute2f128_pd(sums[2 * j], sums[2 * j + 1], 0x31));
        }
    }
}

// The fewest registers of eight words a plane that hold the alphabet.
constexpr int plane_registers(int states) { return states <= 8 ? 1 : states <= 16 ? 2 : 4; }

void avx2_word_planes_kernel(const cost_rows_of<double> &costs, const state_index *sequence,
                             const sequence_groups &others, std::size_t groups, double *out) {
    switch (plane_registers(costs.states())) {
    case 1: return avx2_word_planes_rows<1>(costs, sequence, others, groups, out);
    case 2: return avx2_word_planes_rows<2>(costs, sequence, others, groups, out);
    default: return avx2_word_planes_rows<4>(costs, sequence, others, groups, out);
    }
}

// Doubles a row: its two planes' registers.
std::size_t word_planes_row_width(int states) { return static_cast<std::size_t>(plane_registers(states)) * 8; }

// Four lanes' states, their bytes as they lie in the group.
__attribute__((target("avx2"))) inline __m128i four_states(const state_index *lanes) {
    std::int32_t bytes;
    std::memcpy(&bytes, lanes, sizeof bytes);
    return _mm_cvtsi32_si128(bytes);
}

__attribute__((target("avx2"))) inline __m256d gather_lookup_double(const double *row, const state_index *lanes) {
    // the masked form, every lane on: the plain one starts from an undefined register
    const __m256d none = _mm256_setzero_pd();
    return _mm256_mask_i32gather_pd(none, row, _mm_cvtepu8_epi32(four_states(lanes)),
                                    _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
}

__attribute__((target("avx2"))) void avx2_gather_double_kernel(const cost_rows_of<double> &costs,
                                                               const state_index *sequence,
                                                               const sequence_groups &others, std::size_t groups,
                                                               double *out) {
    static_assert(group_width == 32);
    for (std::size_t g = 0; g < groups; ++g) {
        __m256d sums[8];
        for (__m256d &sum : sums) sum = _mm256_setzero_pd();
        const state_index *lanes = others.group(g);
        for (int t = 0; t < others.length(); ++t, lanes += group_width) {
            const double *row = costs.row(t, sequence[t]);
            for (std::size_t j = 0; j < 8; ++j) sums[j] = _mm256_add_pd(sums[j], gather_lookup_double(row, lanes + 4 * j));
        }
        for (std::size_t j = 0; j < 8; ++j) _mm256_storeu_pd(out + g * group_width + 4 * j, sums[j]);
    }
}

// What a kernel reads of a row: one register of eight, four of them, or the
// states rounded up to eight.
std::size_t one_register(int) { return 8; }
std::size_t four_registers(int) { return 32; }

#endif

#ifdef KELVANE_NEON_KERNEL

static_assert(std::endian::native == std::endian::little, "the byte planes are zipped back into little-endian floats");

// Byte k of sixteen lanes' costs, from plane k of a row of 16 * registers states.
template <int registers>
inline uint8x16_t plane_lookup(const std::uint8_t *plane, uint8x16_t states) {
    if constexpr (registers == 1) return vqtbl1q_u8(vld1q_u8(plane), states);
    else if constexpr (registers == 2) return vqtbl2q_u8(vld1q_u8_x2(plane), states);
    else if constexpr (registers == 3) return vqtbl3q_u8(vld1q_u8_x3(plane), states);
    else return vqtbl4q_u8(vld1q_u8_x4(plane), states);
}

// Sixteen lanes' costs, their four bytes zipped back into floats, added to
// their sums (sum[j] holds lanes 4j to 4j + 3).
inline void add_costs(const uint8x16_t (&bytes)[4], float32x4_t *sum) {
    const uint16x8_t low01 = vreinterpretq_u16_u8(vzip1q_u8(bytes[0], bytes[1]));
    const uint16x8_t high01 = vreinterpretq_u16_u8(vzip2q_u8(bytes[0], bytes[1]));
    const uint16x8_t low23 = vreinterpretq_u16_u8(vzip1q_u8(bytes[2], bytes[3]));
    const uint16x8_t high23 = vreinterpretq_u16_u8(vzip2q_u8(bytes[2], bytes[3]));
    sum[0] = vaddq_f32(sum[0], vreinterpretq_f32_u16(vzip1q_u16(low01, low23)));
    sum[1] = vaddq_f32(sum[1], vreinterpretq_f32_u16(vzip2q_u16(low01, low23)));
    sum[2] = vaddq_f32(sum[2], vreinterpretq_f32_u16(vzip1q_u16(high01, high23)));
    sum[3] = vaddq_f32(sum[3], vreinterpretq_f32_u16(vzip2q_u16(high01, high23)));
}

// The rows' addresses for the sequence, once a call, so that no time point's
// lookups wait on the multiply of a row's address.
std::vector<const std::uint8_t *> row_addresses(const cost_rows &costs, const state_index *sequence, int length) {
    std::vector<const std::uint8_t *> rows(static_cast<std::size_t>(length));
    for (std::size_t t = 0; t < rows.size(); ++t) rows[t] = costs.planes(static_cast<int>(t), sequence[t]);
    return rows;
}

// Eight accumulators of four lanes; each plane's table serves both halves of the group.
template <int registers>
void neon_planes_rows(const cost_rows &costs, const state_index *sequence, const sequence_groups &others,
                      std::size_t groups, float *out) {
    static_assert(group_width == 32);
    constexpr std::size_t plane_bytes = 16 * registers;
    const std::vector<const std::uint8_t *> rows = row_addresses(costs, sequence, others.length());
    for (std::size_t g = 0; g < groups; ++g) {
        float32x4_t sums[8];
        for (float32x4_t &sum : sums) sum = vdupq_n_f32(0.0f);
        const state_index *lanes = others.group(g);
        for (int t = 0; t < others.length(); ++t, lanes += group_width) {
            const std::uint8_t *planes = rows[t];
            const uint8x16_t low_states = vld1q_u8(lanes), high_states = vld1q_u8(lanes + 16);
            uint8x16_t low[4], high[4];
            for (std::size_t k = 0; k < 4; ++k) {
                low[k] = plane_lookup<registers>(planes + k * plane_bytes, low_states);
                high[k] = plane_lookup<registers>(planes + k * plane_bytes, high_states);
            }
            add_costs(low, sums);
            add_costs(high, sums + 4);
        }
        for (std::size_t j = 0; j < 8; ++j) vst1q_f32(out + g * group_width + 4 * j, sums[j]);
    }
}

constexpr int neon_registers(int states) { return std::max((states + 15) / 16, 1); }
static_assert(neon_registers(state_table::capacity) <= 4, "a table lookup reads at most four registers");

// The fewest table registers that hold the alphabet.
void neon_planes_kernel(const cost_rows &costs, const state_index *sequence, const sequence_groups &others,
                        std::size_t groups, float *out) {
    switch (neon_registers(costs.states())) {
    case 1: return neon_planes_rows<1>(costs, sequence, others, groups, out);
    case 2: return neon_planes_rows<2>(costs, sequence, others, groups, out);
    case 3: return neon_planes_rows<3>(costs, sequence, others, groups, out);
    default: return neon_planes_rows<4>(costs, sequence, others, groups, out);
    }
}

// Planes of sixteen bytes a table register.
std::size_t neon_planes_row_width(int states) { return static_cast<std::size_t>(neon_registers(states)) * 16; }

// Up to 16 states a row of floats fits four table registers (up to 4 states,
// one), and each lane's cost offsets pick its four bytes: one lookup gives
// four lanes' costs whole, added to eight accumulators of four lanes.
template <int registers>
void neon_rows(const cost_rows &costs, const state_index *sequence, const sequence_groups &others,
               std::size_t groups, float *out) {
    static_assert(group_width == 32 && (registers == 1 || registers == 4));
    const std::vector<const std::uint8_t *> rows = row_addresses(costs, sequence, others.length());
    for (std::size_t g = 0; g < groups; ++g) {
        float32x4_t sums[8];
        for (float32x4_t &sum : sums) sum = vdupq_n_f32(0.0f);
        const std::uint8_t *offsets = others.group(g);
        for (int t = 0; t < others.length(); ++t, offsets += 4 * group_width) {
            const std::uint8_t *row = rows[t];
            if constexpr (registers == 1) {
                const uint8x16_t table = vld1q_u8(row);
                for (std::size_t j = 0; j < 8; ++j)
                    sums[j] = vaddq_f32(sums[j], vreinterpretq_f32_u8(vqtbl1q_u8(table, vld1q_u8(offsets + 16 * j))));
            } else {
                const uint8x16x4_t table = vld1q_u8_x4(row);
                for (std::size_t j = 0; j < 8; ++j)
                    sums[j] = vaddq_f32(sums[j], vreinterpretq_f32_u8(vqtbl4q_u8(table, vld1q_u8(offsets + 16 * j))));
            }
        }
        for (std::size_t j = 0; j < 8; ++j) vst1q_f32(out + g * group_width + 4 * j, sums[j]);
    }
}

void neon_kernel(const cost_rows &costs, const state_index *sequence, const sequence_groups &others,
                 std::size_t groups, float *out) {
    if (costs.states() <= 4) neon_rows<1>(costs, sequence, others, groups, out);
    else neon_rows<4>(costs, sequence, others, groups, out);
}

// Floats a row, the table registers' worth.
std::size_t neon_row_width(int states) { return states <= 4 ? 4 : 16; }

// Doubles: two lanes a register, each lane's cost loaded by its own state; sixteen accumulators.
void neon_double_kernel(const cost_rows_of<double> &costs, const state_index *sequence,
                        const sequence_groups &others, std::size_t groups, double *out) {
    static_assert(group_width == 32);
    for (std::size_t g = 0; g < groups; ++g) {
        float64x2_t sums[16];
        for (float64x2_t &sum : sums) sum = vdupq_n_f64(0.0);
        const state_index *lanes = others.group(g);
        for (int t = 0; t < others.length(); ++t, lanes += group_width) {
            const double *row = costs.row(t, sequence[t]);
            for (std::size_t j = 0; j < 16; ++j)
                sums[j] = vaddq_f64(sums[j], vcombine_f64(vld1_f64(row + lanes[2 * j]), vld1_f64(row + lanes[2 * j + 1])));
        }
        for (std::size_t j = 0; j < 16; ++j) vst1q_f64(out + g * group_width + 2 * j, sums[j]);
    }
}

#endif

std::size_t whole_registers(int states) { return (static_cast<std::size_t>(states) + 7) / 8 * 8; }

constexpr row_kernel_entry kernels[] = {
#ifdef KELVANE_NEON_KERNEL
    {"neon", cpu_feature::neon, 16, neon_row_width, row_layout::floats, group_layout::cost_offsets, neon_kernel},
    {"neon-planes", cpu_feature::neon, state_table::capacity, neon_planes_row_width, row_layout::byte_planes,
     group_layout::states, neon_planes_kernel},
#endif
#ifdef KELVANE_AVX2_KERNELS
    {"avx2-permute", cpu_feature::avx2, 8, one_register, row_layout::floats, group_layout::states,
     avx2_kernel<tree_lookup<1>>},
    {"avx2-permute-tree", cpu_feature::avx2, 32, four_registers, row_layout::floats,
     group_layout::states, avx2_kernel<tree_lookup<4>>},
    {"avx2-gather", cpu_feature::avx2, state_table::capacity, whole_registers, row_layout::floats,
     group_layout::states, avx2_kernel<gather_lookup>},
#endif
    {"portable", cpu_feature::none, state_table::capacity, whole_registers, row_layout::floats, group_layout::states,
     portable_kernel<float>},
};

// With `double`; a kernel named as a single-precision one reads the rows the same way, with doubles.
constexpr row_kernel_entry_of<double> double_kernels[] = {
#ifdef KELVANE_NEON_KERNEL
    {"neon", cpu_feature::neon, state_table::capacity, whole_registers, row_layout::floats, group_layout::states,
     neon_double_kernel},
#endif
#ifdef KELVANE_AVX2_KERNELS
    {"avx2-permute-tree", cpu_feature::avx2, 32, word_planes_row_width, row_layout::word_planes,
     group_layout::states, avx2_word_planes_kernel},
    {"avx2-gather", cpu_feature::avx2, state_table::capacity, whole_registers, row_layout::floats,
     group_layout::states, avx2_gather_double_kernel},
#endif
    {"portable", cpu_feature::none, state_table::capacity, whole_registers, row_layout::floats, group_layout::states,
     portable_kernel<double>},
};

} // namespace

template <typename Value>
std::span<const row_kernel_entry_of<Value>> row_kernels() {
    if constexpr (std::is_same_v<Value, float>) return kernels;
    else return double_kernels;
}

template <typename Value>
const row_kernel_entry_of<Value> *choose_row_kernel(int states, std::string_view requested) {
    for (const row_kernel_entry_of<Value> &kernel : row_kernels<Value>())
        if (requested.empty() ? kernel.handles(states) : requested == kernel.name)
            return kernel.handles(states) ? &kernel : nullptr;
    return nullptr;
}

template std::span<const row_kernel_entry_of<float>> row_kernels<float>();
template std::span<const row_kernel_entry_of<double>> row_kernels<double>();
template const row_kernel_entry_of<float> *choose_row_kernel<float>(int, std::string_view);
template const row_kernel_entry_of<double> *choose_row_kernel<double>(int, std::string_view);

} // namespace kelvane
