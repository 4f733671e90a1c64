// One servo amplifier with its motor as the DSP drives it: servo on/off, alarm, a position profile
// along the axis's speed pattern, and the words it reports in the real-time data.
#pragma once

#include "Profile.h"

#include <cstdint>

namespace board {

// Motion state codes in bits 13-16 of the motion word; 0 = at rest.
enum class MotionState : uint32_t { Rest = 0, Accelerating = 1, Constant = 2, Decelerating = 3 };
// Last motion error in bits 21-28 (signed); 0 until a move goes wrong, cleared by the next start.
constexpr int8_t kLastErrorAlarm = -1;  // an alarm cut the move short

// Motion mode codes in bits 17-20. Codes 2-5 mark an axis that moves in an interpolation map: the host
// stops such an axis by stopping its map.
enum class MotionMode : uint32_t { None = 0, Relative = 1, Interpolation = 2, Absolute = 6, Velocity = 7 };

class ServoAxis {
public:
    bool ServoOn() const { return m_servoOn; }
    uint32_t AlarmCode() const { return m_alarm; }
    bool Moving() const { return m_motion != Motion::Idle; }
    bool Ready() const { return m_servoOn && m_alarm == 0; }

    void SetServo(bool on);
    void RaiseAlarm(uint32_t code);
    void ResetAlarm() { m_alarm = 0; }

    void MoveBy(int32_t distance, MotionMode mode = MotionMode::Relative);
    void MoveTo(int32_t target);
    void MoveVelocity(bool negative);
    void Stop();
    void StopEmergency();

    void SetPattern(const SpeedPattern& p) { m_pattern = p; }

    // Driven by an interpolation map: the map sets the command position every cycle and Advance
    // leaves the axis alone, until the map releases it or a stop, servo off or alarm takes it back.
    void Follow(double position, double dt, MotionState state);
    bool Following() const { return m_motion == Motion::Following; }
    void Release() { Halt(); }
    double Position() const { return m_position; }

    // Counter selector 0: command counter, 1: feedback counter, 2: both.
    bool SetCounter(uint32_t selector, int32_t value);
    void SetTorque(int32_t torque) { m_torque = torque; }
    void SetOneRevPos(int32_t v) { m_oneRev = v; }
    void SetMultiRevCnt(int32_t v) { m_multiRev = static_cast<int16_t>(v); }

    void Advance(double seconds);

    int32_t Counter(unsigned which) const;
    int32_t Speed() const;
    uint32_t StatusWord() const;
    uint32_t MotionWord() const;
    int32_t OneRevPos() const { return m_oneRev; }
    int16_t MultiRevCnt() const { return m_multiRev; }

private:
    enum class Motion { Idle, Position, Velocity, Stopping, Following };

    void Halt();

    SpeedPattern m_pattern;
    bool m_servoOn = false;
    uint32_t m_alarm = 0;
    Motion m_motion = Motion::Idle;
    MotionState m_state = MotionState::Rest;
    MotionMode m_mode = MotionMode::None;
    double m_position = 0;  // command position, pulses
    int64_t m_feedbackOffset = 0;  // feedback counter minus command counter
    double m_speed = 0;  // magnitude, pulses/s
    int m_direction = 1;
    double m_target = 0;
    int32_t m_torque = 0;
    int32_t m_oneRev = 0;
    int16_t m_multiRev = 0;
    int8_t m_lastError = 0;
};

}  // namespace board
