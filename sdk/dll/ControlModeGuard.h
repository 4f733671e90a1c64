// The control-mode guard of the exports that belong to one control mode of an axis.
#pragma once

// Control modes of a servo axis (TControlMode).
inline constexpr int kPositionControl = 0;
inline constexpr int kVelocityControl = 1;
inline constexpr int kTorqueControl = 2;

// Asks the driver for the axis's control mode: refusal when the query succeeded (status word 0) with
// another mode than required, else 0; a failed query lets the caller go on.
int ControlModeGuard(int device, int axis, int required, int refusal);
