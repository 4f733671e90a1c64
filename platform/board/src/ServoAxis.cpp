/*
 * Models one servo axis in floating-point pulses. m_position is the command position, and the
 * counters are its rounding wrapped to 32 bits, with an offset applied for feedback. Begin sets a
 * target and pattern, Advance accelerates, holds or brakes each cycle, and Arrive either idles or
 * moves homing into its next phase: search, creep, then offset. While following, an interpolation
 * map sets the position directly and Advance leaves it alone. Stops, servo-off and alarms all end
 * in Halt, which zeroes the speed and returns the axis to Idle.
 */
#include "ServoAxis.h"

#include "Rounding.h"

#include "board/Map.h"

#include <algorithm>
#include <cmath>

namespace board {
namespace {

// Takes the low 32 bits as two's complement, so 2147483648 reads as -2147483648.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

void ServoAxis::SetServo(bool on)
{
    // The peak load is cleared only on an off-to-on change.
    if (on && !m_servoOn) m_peakLoad = 0;
    // The servo stays off while any alarm code is set.
    m_servoOn = on && m_alarm == 0;
    if (m_servoOn) return;
    AbortHoming();
    Halt();
}

void ServoAxis::RaiseAlarm(uint32_t code)
{
    // An alarm during a move records kLastErrorAlarm, which PulseChannel::State reports as
    // kStateError.
    if (m_motion != Motion::Idle) m_lastError = kLastErrorAlarm;
    m_alarm = code;
    m_servoOn = false;
    AbortHoming();
    Halt();
}

void ServoAxis::MoveBy(int32_t distance, MotionMode mode)
{
    // Moves start from the rounded command counter, so distance overrides measure from a whole
    // pulse.
    m_moveStart = static_cast<double>(RoundHalfAway(m_position));
    Begin(m_moveStart + static_cast<double>(distance), m_pattern, mode);
}

void ServoAxis::MoveTo(int32_t target)
{
    // The counter difference is wrapped. Example: target -2147483640 from counter 2147483640 gives
    // -4294967280, which wraps to +16, so the axis moves 16 pulses across the wrap.
    MoveBy(Wrap(int64_t{target} - Counter(0)), MotionMode::Absolute);
}

void ServoAxis::MoveVelocity(bool negative)
{
    m_moveStart = static_cast<double>(RoundHalfAway(m_position));
    m_active = m_pattern;
    m_direction = negative ? -1 : 1;
    m_motion = Motion::Velocity;
    m_mode = MotionMode::Velocity;
    m_lastError = 0;
    m_pending = false;
    m_state = MotionState::Accelerating;
}

void ServoAxis::Begin(double target, const SpeedPattern& pattern, MotionMode mode)
{
    m_target = target;
    // The direction is fixed here; a target equal to the position counts as positive.
    m_direction = target < m_position ? -1 : 1;
    m_active = pattern;
    m_motion = Motion::Position;
    m_mode = mode;
    m_lastError = 0;
    m_pending = false;
    m_state = MotionState::Accelerating;
}

void ServoAxis::Follow(double position, double dt, MotionState state)
{
    // The last error is cleared only when following begins, not on every point.
    if (m_motion != Motion::Following) m_lastError = 0;
    const double step = position - m_position;
    m_direction = step < 0 ? -1 : 1;
    // Speed is the step per cycle, and dt 0 gives speed 0.
    m_speed = dt > 0 ? std::abs(step) / dt : 0;
    m_position = position;
    m_motion = Motion::Following;
    m_mode = MotionMode::Interpolation;
    m_state = state;
}

void ServoAxis::Stop()
{
    // An idle axis stays idle; otherwise Advance decelerates it, and clearing m_pending turns any
    // pending retarget into a plain stop.
    if (m_motion == Motion::Idle) return;
    AbortHoming();
    m_pending = false;
    m_motion = Motion::Stopping;
    m_state = MotionState::Decelerating;
}

void ServoAxis::StopEmergency()
{
    AbortHoming();
    Halt();
}

// A move of the axis's own, not one of a map; a stop the application asked for stays a stop.
bool ServoAxis::Overridable() const
{
    // Following is excluded, and a Stopping axis counts only while a Retarget is reversing it.
    return m_motion == Motion::Position || m_motion == Motion::Velocity || (m_motion == Motion::Stopping && m_pending);
}

bool ServoAxis::OverrideSpeed()
{
    if (!Overridable()) return false;
    // The rest of the move uses the pattern last given to SetPattern.
    m_active = m_pattern;
    return true;
}

bool ServoAxis::OverrideDistance(int32_t distance)
{
    return Retarget(m_moveStart + static_cast<double>(distance));
}

bool ServoAxis::OverrideTarget(int32_t target)
{
    // The target is converted through the counter difference, as MoveTo does, and measured from
    // the current rounded position.
    return Retarget(static_cast<double>(RoundHalfAway(m_position)) + Wrap(int64_t{target} - Counter(0)));
}

bool ServoAxis::Retarget(double target)
{
    if (!Overridable()) return false;
    m_target = target;
    // If the target is at least the stopping distance ahead, the move simply continues. Otherwise
    // the axis brakes to rest, and Advance restarts it toward the target, possibly reversed. With
    // speed 40000 and dec 400000 the stopping distance is 2000, so a target 1500 ahead forces
    // braking.
    if ((target - m_position) * m_direction >= StoppingDistance(m_active, m_speed)) {
        m_pending = false;
        m_motion = Motion::Position;
        return true;
    }
    m_pending = true;
    m_motion = Motion::Stopping;
    m_state = MotionState::Decelerating;
    return true;
}

void ServoAxis::StartHoming(double sensor)
{
    m_homed = false;
    m_homePhase = HomePhase::Search;
    m_moveStart = static_cast<double>(RoundHalfAway(m_position));
    // sensor is counted from power-up, and m_travel sums every coordinate shift SetCounter made,
    // so sensor - m_travel is the same place in today's coordinates.
    Begin(sensor - m_travel, m_homing.patterns[0], MotionMode::Homing);
}

void ServoAxis::Arrive()
{
    // Halting first zeroes the speed, so each homing phase starts from rest.
    Halt();
    switch (m_homePhase) {
    case HomePhase::None:
        return;
    case HomePhase::Search: {
        // A negative config[3] counts as 0 marks, and config[1] equal to 1 reverses the creep.
        const double marks = std::max(0, m_homing.config[3]);
        const int direction = m_homing.config[1] == 1 ? -1 : 1;
        m_homePhase = HomePhase::Creep;
        return Begin(m_position + direction * marks * HomingSetup::kZPhasePitch, m_homing.patterns[1],
                     MotionMode::Homing);
    }
    case HomePhase::Creep:
        m_homePhase = HomePhase::Offset;
        return Begin(m_position + m_homing.config[2], m_homing.patterns[2], MotionMode::Homing);
    case HomePhase::Offset:
        m_homePhase = HomePhase::None;
        m_homed = true;
        // Both counters are zeroed only when clearMode is 0.
        if (m_homing.clearMode == 0) SetCounter(2, 0);
        return;
    }
}

void ServoAxis::AbortHoming()
{
    m_homePhase = HomePhase::None;
}

void ServoAxis::Halt()
{
    m_motion = Motion::Idle;
    m_state = MotionState::Rest;
    m_speed = 0;
    m_pending = false;
}

bool ServoAxis::SetCounter(uint32_t selector, int32_t value)
{
    const int32_t feedback = Counter(1);
    switch (selector) {
    case 0:
        // m_travel records the shift, and the offset is adjusted so the feedback counter keeps its
        // value.
        m_travel += m_position - value;
        m_position = value;
        m_feedbackOffset = int64_t{feedback} - value;
        return true;
    case 1:
        m_feedbackOffset = int64_t{value} - Counter(0);
        return true;
    case 2:
        m_travel += m_position - value;
        m_position = value;
        // With offset 0, both counters read value.
        m_feedbackOffset = 0;
        return true;
    default:
        return false;
    }
}

void ServoAxis::SetAbsMode(bool on)
{
    m_absMode = on;
}

void ServoAxis::SetAbsHome()
{
    SetCounter(2, 0);
    m_absHomed = true;
}

void ServoAxis::TakeMasterMove(int32_t distance)
{
    // Master moves are dropped unless Ready() holds.
    if (Ready()) m_position += distance;
}

void ServoAxis::TrackLoad()
{
    m_peakLoad = std::max(m_peakLoad, LoadNow());
}

uint8_t ServoAxis::LoadNow() const
{
    // Example: speed 200000 against working 400000 gives 50; the result is capped at 255.
    const double load = 100.0 * m_speed / std::max(1, m_pattern.working);
    return static_cast<uint8_t>(std::min<int64_t>(RoundHalfAway(load), 255));
}

uint16_t ServoAxis::LoadMonitor(unsigned which) const
{
    switch (which) {
    // The low byte holds the current load and the high byte the peak.
    case 0: return static_cast<uint16_t>(LoadNow() | m_peakLoad << 8);
    // In 64 bits: a driver may send any 32-bit torque, INT32_MIN too.
    case 1: return static_cast<uint16_t>(std::min<int64_t>(std::abs(int64_t{m_torque}) / 10, 255));
    default: return m_peakLoad;
    }
}

void ServoAxis::Advance(double dt)
{
    // A following axis is positioned only through Follow.
    if (m_motion == Motion::Idle || m_motion == Motion::Following) return;
    const double before = m_speed;

    if (m_motion == Motion::Stopping) {
        m_speed = BrakeSpeed(m_active, m_speed, dt);
        if (m_speed <= 0) {
            // A plain stop ends here; a pending retarget restarts from rest toward m_target with
            // the same pattern and mode.
            if (!m_pending) return Halt();
            m_speed = 0;
            return Begin(m_target, m_active, m_mode);
        }
        m_position += m_direction * m_speed * dt;
        return;
    }
    if (m_motion == Motion::Position) {
        const double remaining = (m_target - m_position) * m_direction;
        m_speed = ApproachSpeed(m_active, m_speed, remaining, dt);
        // The axis arrives when this cycle's step covers what is left, and it lands exactly on the
        // target.
        if (m_speed * dt >= remaining) {
            m_position = m_target;
            return Arrive();
        }
    } else {
        m_speed = AccelerateSpeed(m_active, m_speed, dt);
    }
    m_position += m_direction * m_speed * dt;
    m_state = m_speed > before ? MotionState::Accelerating
              : m_speed < before ? MotionState::Decelerating
                                 : MotionState::Constant;
}

int32_t ServoAxis::Counter(unsigned which) const
{
    const int64_t command = RoundHalfAway(m_position);
    // Feedback is the command counter plus the offset, wrapped to 32 bits like the command.
    return Wrap(which == 0 ? command : command + m_feedbackOffset);
}

int32_t ServoAxis::Speed() const
{
    return static_cast<int32_t>(RoundHalfAway(m_direction * m_speed));
}

uint32_t ServoAxis::StatusWord() const
{
    return (m_servoOn ? map::servo::kStatusServoOn : 0) | (m_alarm ? map::servo::kStatusAlarm : 0) |
           (m_absMode && !m_absHomed ? map::servo::kStatusAbsHomeRequest : 0);
}

uint32_t ServoAxis::MotionWord() const
{
    // The torque takes the low 12 bits, and state, mode and last error go to their shifts,
    // followed by the homing flags.
    return (static_cast<uint32_t>(m_torque) & 0xFFF) | static_cast<uint32_t>(m_state) << map::servo::kStateShift |
           static_cast<uint32_t>(m_mode) << map::servo::kModeShift |
           static_cast<uint32_t>(static_cast<uint8_t>(m_lastError)) << map::servo::kLastErrorShift |
           (HomingBusy() ? map::servo::kMotionHoming : 0) | (m_homed ? map::servo::kMotionHomed : 0);
}

}  // namespace board
