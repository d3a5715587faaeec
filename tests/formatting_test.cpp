// Six-decimal text without printf: datasets whose weights make quotients and
// costs that are exact ties at the sixth decimal, values around half a
// millionth, values too large for the quick path, negative values that round
// to zero, and NaN; every file byte as printf gives it.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>

#include "fixture.h"
#include "output/text/number_text.h"
#include "reference_run.h"

namespace kelvane::test {
namespace {

// Rows of two time points: from state, to state, weight; identifiers follow the row.
std::vector<std::vector<double>> transitions(const std::vector<std::array<double, 3>> &moves) {
    std::vector<std::vector<double>> rows;
    for (const auto &[from, to, weight] : moves) rows.push_back({from, to, weight, double(rows.size() + 1)});
    return rows;
}

void expect_files_as_printf_writes_them(const std::vector<std::vector<double>> &rows) {
    const reference_run reference(rows);
    for (const std::string &kernel : kernels_for(8)) { // these datasets have at most 8 states
        if (!kernel_runs_here(kernel)) continue;
        const forced_kernel forced(kernel);
        scratch_folder folder;
        substitute_host host(sequences(rows));
        ASSERT_EQ(host.call(plugin(), {folder.prefix(), "nodhamdist"}), 0) << error_text(host);
        EXPECT_EQ(first_difference(read_file(folder.path() / "substitution.dat"), reference.substitution_file()), "")
            << kernel;
        EXPECT_EQ(first_difference(read_file(folder.path() / "distancelist.dat"), reference.distance_list()), "")
            << kernel;
    }
}

bool is_sixth_decimal_tie(float value) { return std::fmod(double(value) * 1e6, 1.0) == 0.5; }

TEST(SixDecimals, TiesAndHalfMillionths) {
    // From state 1, quotients of 128ths (odd ones are ties); from 2 to 4, near half
    // a millionth; from 5, 1/256, so that the cost between 1 and 5 is 4 - 1/128.
    const auto rows = transitions({{1, 1, 119}, {1, 2, 1}, {1, 3, 3}, {1, 4, 5},
                                   {2, 1, 1}, {2, 2, 2097151},
                                   {3, 1, 1}, {3, 3, 1999999},
                                   {4, 4, 1}, {4, 1, 1048575},
                                   {5, 5, 255}, {5, 1, 1}});
    const reference_run reference(rows);
    for (int to = 0; to < 4; ++to) ASSERT_TRUE(is_sixth_decimal_tie(reference.rate(1, 0, to))) << to;
    ASSERT_TRUE(is_sixth_decimal_tie(reference.cost(1, 0, 4)));
    ASSERT_LT(reference.rate(1, 1, 0), 5e-7f);
    ASSERT_GT(reference.rate(1, 3, 0), 5e-7f);
    expect_files_as_printf_writes_them(rows);
}

TEST(SixDecimals, LargeNegativeAndNotANumber) {
    // 1e10 over a total of 1; weights of 0, whose quotient is 0/0; a tiny negative quotient.
    const auto rows = transitions({{1, 2, 1e10}, {1, 1, -1e10 + 1},
                                   {3, 2, 0}, {3, 1, 0},
                                   {4, 4, 1}, {4, 1, -1e-7}});
    const reference_run reference(rows);
    ASSERT_GE(std::fabs(reference.rate(1, 0, 1)), 4294967296.0f);
    ASSERT_LT(reference.cost(1, 0, 1), -4294967296.0f);
    ASSERT_TRUE(std::isnan(reference.rate(1, 2, 1)));
    ASSERT_TRUE(std::signbit(reference.rate(1, 3, 0)) && reference.rate(1, 3, 0) > -5e-7f);
    expect_files_as_printf_writes_them(rows);
}

// The report page reads the six-decimal text back without writing it (some C++
// runtimes have no floating-point from_chars): the same double, sign of zero included.
TEST(SixDecimals, ValueReadBackFromTheText) {
    std::vector<float> values = {0.0f, -0.0f, 4e-7f, -4e-7f, 5e-7f, 1.0f / 3, 3.9999995f, 16777216.5f,
                                 4294967040.0f, 4294967296.0f, -1e10f, 3.4e38f, -3.4e38f};
    std::mt19937 random(2026);
    for (int k = 0; k < 20000; ++k) {
        const float magnitude = std::ldexp(float(random() >> 8) * 0x1p-24f, int(random() % 80) - 40);
        values.push_back(random() % 2 ? magnitude : -magnitude);
    }
    for (float value : values) {
        char text[80];
        const int length = std::snprintf(text, sizeof text, "%f", double(value));
        double read = 0;
        std::from_chars(text, text + length, read);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(fixed6_value(value)), std::bit_cast<std::uint64_t>(read)) << text;
    }
}

} // namespace
} // namespace kelvane::test
