/*
 * Compares RoundHalfAway with std::llround on halves, on the doubles next to ±0.5, near 2^52 where
 * halves stop existing, on large magnitudes, the smallest denormal and the 32-bit limits, and then
 * on 100000 random values.
 */
#include "Rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace board {
namespace {

TEST(Rounding, AgreesWithTheLibraryOnHalvesNeighboursAndExtremes)
{
    const double cases[] = {0.0, -0.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                            std::nextafter(0.5, 1.0), std::nextafter(-0.5, -1.0), 4503599627370495.5,
                            -4503599627370495.5, 0x1p52, 0x1p53 + 2, -0x1p61, 0x1p62, -0x1p63, 1e300,
                            std::numeric_limits<double>::denorm_min(), 2147483647.5, -2147483648.5};
    for (const double x : cases) EXPECT_EQ(RoundHalfAway(x), std::llround(x)) << x;

    // The fixed seed makes a failure repeat, and ASSERT stops at the first mismatch.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> positions(-1e9, 1e9);
    for (int i = 0; i < 100000; ++i) {
        const double x = positions(random);
        ASSERT_EQ(RoundHalfAway(x), std::llround(x)) << x;
    }
}

}  // namespace
}  // namespace board
