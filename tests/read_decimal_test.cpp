#include "output/text/number_text.h"

#include <gtest/gtest.h>

#include <locale>
#include <optional>
#include <string>

namespace kelvane {
namespace {

TEST(ReadDecimal, DecimalsOnly) {
    const struct {
        const char *text;
        std::optional<double> value;
    } cases[] = {
        {"2", 2},       {"0.5", 0.5},   {".25", 0.25},   {"3.", 3},        {"1e3", 1000},
        {"2.5E-1", 0.25}, {"1e+2", 100}, {"0.1", 0.1},   {"", {}},         {".", {}},
        {"+1", {}},     {"-1", {}},     {" 1", {}},      {"1 ", {}},       {"1,5", {}},
        {"inf", {}},    {"nan", {}},    {"0x10", {}},    {"1e", {}},       {"1e+", {}},
        {"1..2", {}},   {"e5", {}},
    };
    for (const auto &c : cases) EXPECT_EQ(read_decimal(c.text), c.value) << '"' << c.text << '"';
}

// A comma as the decimal point in the process's locale changes nothing.
struct comma_point : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(ReadDecimal, WhateverTheLocale) {
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new comma_point));
    const std::optional<double> read = read_decimal("1.5");
    std::locale::global(before);
    EXPECT_EQ(read, 1.5);
}

} // namespace
} // namespace kelvane
