// A speed pattern and the speed it gives one cycle at a time, along an axis or along a path.
#pragma once

#include <cstdint>

namespace board {

struct SpeedPattern {
    int32_t mode = 2;
    int32_t acc = 400000;  // pulses/s^2; 0 = at once
    int32_t dec = 400000;
    int32_t working = 400000;  // pulses/s
    int32_t start = 0;
    int32_t end = 0;
};

// Up at the acceleration towards the working speed, no further.
double AccelerateSpeed(const SpeedPattern& p, double speed, double dt);
// As AccelerateSpeed, but never faster than the pattern can still stop from within remaining and
// never slower than the start or end speed (or one cycle's deceleration), so the move arrives.
// The move arrives in this cycle when the speed covers remaining.
double ApproachSpeed(const SpeedPattern& p, double speed, double remaining, double dt);
// Down at the deceleration; 0 or less means stopped.
double BrakeSpeed(const SpeedPattern& p, double speed, double dt);
// The way braking from speed to rest takes.
double StoppingDistance(const SpeedPattern& p, double speed);

}  // namespace board
