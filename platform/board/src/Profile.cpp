/*
 * Computes one cycle's speed under a SpeedPattern, with speeds in pulses/s, rates in pulses/s² and
 * dt in seconds. A rate of 0 is replaced by a huge one, so the whole change happens within a
 * single cycle.
 */
#include "Profile.h"

#include <algorithm>
#include <cmath>

namespace board {
namespace {

constexpr double kAtOnce = 1e15;  // a rate of 0 means "at once"

double Rate(int32_t r) { return r > 0 ? r : kAtOnce; }

}  // namespace

double AccelerateSpeed(const SpeedPattern& p, double speed, double dt)
{
    return std::min(speed + Rate(p.acc) * dt, double(std::max(1, p.working)));
}

double ApproachSpeed(const SpeedPattern& p, double speed, double remaining, double dt)
{
    const double dec = Rate(p.dec);
    const double working = std::max(1, p.working);
    const double floor = std::max({double(p.start), double(p.end), std::min(dec * dt, working)});
    // Example: with dec 400000 and 50 pulses remaining, sqrt(2·400000·50) ≈ 6325 pulses/s caps the
    // speed.
    return std::max(std::min(AccelerateSpeed(p, speed, dt), std::sqrt(2 * dec * std::max(remaining, 0.0))), floor);
}

double BrakeSpeed(const SpeedPattern& p, double speed, double dt)
{
    return speed - Rate(p.dec) * dt;
}

double StoppingDistance(const SpeedPattern& p, double speed)
{
    return speed * speed / (2 * Rate(p.dec));
}

}  // namespace board
