/*
 * Wraps a ServoAxis as one channel of a pulse module. Moves pass through to the motor while the
 * channel records the start counter and the target, and overrides are refused during homing. A
 * rising latch input snapshots both counters. Publish and PublishStatus pack the channel into its
 * half of a 26-byte status block shared with the other channel, leaving that channel's bits
 * untouched.
 */
#include "PulseChannel.h"

#include "board/Map.h"

#include <cstdlib>
#include <cstring>

namespace board {
namespace {

// Speeds above this do not fit the 16-bit speed word, so they are sent in hundreds with
// kMioSpeedTimes100 set.
constexpr uint32_t kWordWithoutSpeedScale = 0xFFFF;

void Put16(uint8_t* at, uint16_t v)
{
    std::memcpy(at, &v, sizeof v);
}

void Put32(uint8_t* at, int32_t v)
{
    std::memcpy(at, &v, sizeof v);
}

// Byte offsets in the block of each half's fields.
struct HalfLayout {
    unsigned mio, counter0, counter1, word;
};
// Both halves share the 16-bit head word at byte 0; these are each half's own field offsets.
constexpr HalfLayout kHalves[2] = {{2, 6, 10, 14}, {4, 16, 20, 24}};

constexpr unsigned kNibbleShift[2] = {0, 4};
constexpr uint16_t kServoOnBit[2] = {1u << 14, 1u << 15};
constexpr uint16_t kHomedBit[2] = {1u << 12, 1u << 13};

}  // namespace

void PulseChannel::MoveBy(int32_t distance)
{
    m_moveStart = Counter(0);
    // The sum is computed in 64 bits so it cannot overflow before it is narrowed.
    m_target = static_cast<int32_t>(static_cast<int64_t>(m_moveStart) + distance);
    m_motor.MoveBy(distance);
}

void PulseChannel::MoveTo(int32_t target)
{
    m_moveStart = Counter(0);
    m_target = target;
    m_motor.MoveTo(target);
}

bool PulseChannel::OverrideSpeed()
{
    return !HomingBusy() && m_motor.OverrideSpeed();
}

bool PulseChannel::OverrideDistance(int32_t distance)
{
    if (HomingBusy() || !m_motor.OverrideDistance(distance)) return false;
    // A distance override measures from the counter at the move's start, not from where the
    // channel is now.
    m_target = static_cast<int32_t>(static_cast<int64_t>(m_moveStart) + distance);
    return true;
}

bool PulseChannel::OverrideTarget(int32_t target)
{
    if (HomingBusy() || !m_motor.OverrideTarget(target)) return false;
    m_target = target;
    return true;
}

void PulseChannel::SetLatchInput(bool level)
{
    // Only a low-to-high change captures; a level that stays high captures nothing more.
    if (level && !m_latchInput) {
        m_latch[0] = Counter(0);
        m_latch[1] = Counter(1);
        m_latched = true;
    }
    m_latchInput = level;
}

uint32_t PulseChannel::State() const
{
    const uint32_t motion = m_motor.MotionWord();
    // Any nonzero last error hides the motion state and reads as kStateError.
    if ((motion >> map::servo::kLastErrorShift) & 0xFF) return kStateError;
    return (motion >> map::servo::kStateShift) & 0xF;
}

uint16_t PulseChannel::MioStatus() const
{
    // Example: speed 70000 exceeds 65535, so the flag is set and SpeedWord gives 700.
    const uint16_t scaled = static_cast<uint32_t>(std::abs(Speed())) > kWordWithoutSpeedScale ? kMioSpeedTimes100 : 0;
    return static_cast<uint16_t>((Alarm() ? kMioAlarm : 0) | scaled);
}

uint16_t PulseChannel::SpeedWord() const
{
    const uint32_t speed = static_cast<uint32_t>(std::abs(Speed()));
    return static_cast<uint16_t>(speed > kWordWithoutSpeedScale ? speed / 100 : speed);
}

void PulseChannel::PublishStatus(uint8_t (&block)[kBlockBytes], unsigned half) const
{
    uint16_t head;
    std::memcpy(&head, block, sizeof head);
    // Only this half's bit is cleared and set, so the other channel's bits in the shared head
    // survive.
    head = static_cast<uint16_t>(head & ~kServoOnBit[half]);
    if (ServoOn()) head |= kServoOnBit[half];
    Put16(block, head);
    uint16_t mio;
    std::memcpy(&mio, block + kHalves[half].mio, sizeof mio);
    mio = static_cast<uint16_t>(mio & ~kMioAlarm);
    if (Alarm()) mio |= kMioAlarm;
    Put16(block + kHalves[half].mio, mio);
}

void PulseChannel::Publish(uint8_t (&block)[kBlockBytes], unsigned half) const
{
    const HalfLayout& at = kHalves[half];
    PublishStatus(block, half);
    uint16_t head;
    std::memcpy(&head, block, sizeof head);
    // Clears this half's state nibble and homed bit; the servo-on bit was already refreshed by
    // PublishStatus.
    head = static_cast<uint16_t>(head & ~(0xFu << kNibbleShift[half]) & ~kHomedBit[half]);
    // A state above 14 shows as nibble 15 with the code in the half's last word.
    const uint32_t state = State();
    head = static_cast<uint16_t>(head | (state > 14 ? 15u : state) << kNibbleShift[half]);
    if (Homed()) head |= kHomedBit[half];
    Put16(block, head);
    Put16(block + at.mio, MioStatus());
    Put32(block + at.counter0, Counter(0));
    Put32(block + at.counter1, Counter(1));
    // When the state is above 14, this word carries the state code instead of the speed.
    Put16(block + at.word, state > 14 ? static_cast<uint16_t>(state) : SpeedWord());
}

}  // namespace board
