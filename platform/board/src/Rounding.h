// Rounding to the nearest integer, halves away from zero, as std::llround does, without the library
// call: the DSP rounds every axis's position and speed each cycle.
#pragma once

#include <cmath>
#include <cstdint>

namespace board {

inline int64_t RoundHalfAway(double x)
{
    if (!(std::fabs(x) < 0x1p62)) return std::llround(x);  // huge, infinite or NaN
    const auto whole = static_cast<int64_t>(x);            // toward zero
    const double fraction = x - static_cast<double>(whole);  // exact: x and whole lie within 1
    return whole + (fraction >= 0.5) - (fraction <= -0.5);
}

}  // namespace board
