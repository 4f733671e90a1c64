// Numbers of configuration files: what the text holds up to the first character that ends it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ConfigNumbers.h"

namespace {

// Integers take leading whitespace, one sign directly followed by decimal digits, and stop at the
// first other character. Text with no digits after the sign gives 0, as "-" and " - 5" do. "0x10"
// stops at the x and gives 0. Values past the int range clamp: "2147483648" gives kMax and
// "-99999999999" gives kMin.
TEST(ConfigNumbers, Integers)
{
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},           {"  \t\n-17", -17},   {"+8", 8},           {"12abc", 12},
        {"3.9", 3},           {"", 0},              {"abc", 0},          {"-", 0},
        {" - 5", 0},          {"0x10", 0},          {"2147483647", kMax}, {"-2147483648", kMin},
        {"2147483648", kMax}, {"-99999999999", kMin}, {"00012", 12},
    };
    // The streamed text names the failing case, quoted so that leading whitespace and the empty
    // string stay visible.
    for (const auto& c : cases) EXPECT_EQ(ParseConfigInt(c.text), c.value) << '"' << c.text << '"';
}

// Reals keep the mantissa when the exponent has no digits, so "3e" gives 3 and "4e+" gives 4.
// "inf", "nan" and hex floats give 0, and an underflow such as "1e-400" also gives 0.
TEST(ConfigNumbers, Reals)
{
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"2.5", 2.5},        {"  -0.125", -0.125}, {"+1e3", 1000.0},   {"1.5E-2", 0.015},
        {".5", 0.5},         {"7.", 7.0},          {"3e", 3.0},        {"4e+", 4.0},
        {"1.25mm", 1.25},    {"", 0.0},            {".", 0.0},         {"-", 0.0},
        {"inf", 0.0},        {"nan", 0.0},         {"0x1p3", 0.0},     {"1e-400", 0.0},
    };
    // EXPECT_DOUBLE_EQ allows a few units in the last place, so 0.015 from "1.5E-2" matches even
    // if it is not the nearest double.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseConfigReal(c.text), c.value) << '"' << c.text << '"';
    // Out of range: an overflow from the digits' magnitude, not from how the exponent is written.
    EXPECT_EQ(ParseConfigReal(("0." + std::string(400, '0') + "1").c_str()), 0.0);
    // A 1 followed by 400 zeros is 10^400. With e-10 it is still 10^390, past the largest double
    // of about 1.8e308, so the result is +infinity.
    EXPECT_EQ(ParseConfigReal(("1" + std::string(400, '0') + "e-10").c_str()), std::numeric_limits<double>::infinity());
    // A plain exponent overflow gives +infinity, not the 0 that non-numbers give.
    EXPECT_EQ(ParseConfigReal("1e400"), std::numeric_limits<double>::infinity());
    // An exponent too large for any double keeps its sign and gives -infinity.
    EXPECT_EQ(ParseConfigReal("-1e99999999"), -std::numeric_limits<double>::infinity());
}

}  // namespace
