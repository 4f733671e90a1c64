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
enum class MotionMode : uint32_t { None = 0, Relative = 1, Interpolation = 4, Absolute = 6, Velocity = 7, Homing = 8 };

// What the DSP keeps per axis for homing. The search runs to the home sensor with pattern 0 (there
// are no limit switches to turn at, so it heads for the sensor whatever the direction), creeps past
// Z-phase marks with pattern 1 in the homing direction, then moves the offset with pattern 2. The
// home position is where the offset move ends; position clear mode 0 makes the counters read 0 there.
struct HomingSetup {
    static constexpr int32_t kZPhasePitch = 1000;  // pulses from one Z-phase mark to the next
    int32_t config[4] = {1, 0, 0, 0};  // mode, direction (0 positive, 1 negative), offset, Z-phase count
    SpeedPattern patterns[3] = {{2, 400000, 400000, 400000, 0, 0},
                                {2, 20000, 20000, 20000, 0, 0},
                                {2, 2000, 2000, 2000, 0, 0}};
    uint32_t clearMode = 0;
};

class ServoAxis {
public:
    static constexpr int32_t kEncoderResolution = 131072;  // feedback pulses per revolution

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

    // The pattern of the next move; a running move keeps its own until its speed is overridden.
    void SetPattern(const SpeedPattern& p) { m_pattern = p; }

    // Overrides of a running single-axis move; false when there is none. A new distance counts from
    // where the move started. A target the axis cannot stop at in time from where it is (or one
    // behind it) is reached by stopping first and then moving there.
    bool OverrideSpeed();
    bool OverrideDistance(int32_t distance);
    bool OverrideTarget(int32_t target);

    HomingSetup& Homing() { return m_homing; }
    // sensor: the home sensor's position on the axis's travel, as counted from power-up.
    void StartHoming(double sensor);
    bool HomingBusy() const { return m_homePhase != HomePhase::None; }
    bool Homed() const { return m_homed; }
    void SetHomed(bool homed) { m_homed = homed; }

    // Driven by an interpolation map: the map sets the command position every cycle and Advance
    // leaves the axis alone, until the map releases it or a stop, servo off or alarm takes it back.
    void Follow(double position, double dt, MotionState state);
    bool Following() const { return m_motion == Motion::Following; }
    void Release() { Halt(); }
    double Position() const { return m_position; }

    // Counter selector 0: command counter, 1: feedback counter, 2: both.
    bool SetCounter(uint32_t selector, int32_t value);
    void SetTorque(int32_t torque) { m_torque = torque; }
    int32_t Torque() const { return m_torque; }
    void SetOneRevPos(int32_t v) { m_oneRev = v; }
    void SetMultiRevCnt(int32_t v) { m_multiRev = static_cast<int16_t>(v); }

    // Absolute encoder: switching it on asks for a home until one is set; the home is where the axis
    // stands, both counters start there from 0.
    void SetAbsMode(bool on);
    bool AbsMode() const { return m_absMode; }
    void SetAbsHome();

    // A slave axis takes its master's command movement, while it is ready.
    void TakeMasterMove(int32_t distance);
    // Keeps the peak of the load monitor; once a cycle.
    void TrackLoad();

    void Advance(double seconds);

    int32_t Counter(unsigned which) const;
    int32_t Speed() const;
    uint32_t StatusWord() const;
    uint32_t MotionWord() const;
    int32_t OneRevPos() const { return m_oneRev; }
    int16_t MultiRevCnt() const { return m_multiRev; }
    // Load monitors in percent of the working speed: 0 the load now, 1 the torque command, 2 the
    // peak load since the servo came on. Monitor 0 carries the peak in its high byte.
    uint16_t LoadMonitor(unsigned which) const;

private:
    enum class Motion { Idle, Position, Velocity, Stopping, Following };
    enum class HomePhase { None, Search, Creep, Offset };

    void Begin(double target, const SpeedPattern& pattern, MotionMode mode);
    bool Retarget(double target);
    bool Overridable() const;
    void Arrive();
    void Halt();
    uint8_t LoadNow() const;
    void AbortHoming();

    SpeedPattern m_pattern;
    SpeedPattern m_active;  // the running move's
    bool m_servoOn = false;
    uint32_t m_alarm = 0;
    Motion m_motion = Motion::Idle;
    MotionState m_state = MotionState::Rest;
    MotionMode m_mode = MotionMode::None;
    double m_position = 0;  // command position, pulses
    double m_travel = 0;    // travel from power-up minus the command position: counter settings move it
    double m_moveStart = 0;
    bool m_pending = false;  // a stop first, then a move to m_target
    int64_t m_feedbackOffset = 0;  // feedback counter minus command counter
    double m_speed = 0;  // magnitude, pulses/s
    int m_direction = 1;
    double m_target = 0;
    int32_t m_torque = 0;
    int32_t m_oneRev = 0;
    int16_t m_multiRev = 0;
    int8_t m_lastError = 0;
    bool m_absMode = false;
    bool m_absHomed = false;
    uint8_t m_peakLoad = 0;
    HomingSetup m_homing;
    HomePhase m_homePhase = HomePhase::None;
    bool m_homed = false;
};

}  // namespace board
