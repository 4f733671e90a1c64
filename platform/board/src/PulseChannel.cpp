#include "PulseChannel.h"

#include "board/Map.h"

#include <cstdlib>
#include <cstring>

namespace board {
namespace {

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
constexpr HalfLayout kHalves[2] = {{2, 6, 10, 14}, {4, 16, 20, 24}};

constexpr unsigned kNibbleShift[2] = {0, 4};
constexpr uint16_t kServoOnBit[2] = {1u << 14, 1u << 15};

}  // namespace

uint32_t PulseChannel::State() const
{
    const uint32_t motion = m_motor.MotionWord();
    if ((motion >> map::servo::kLastErrorShift) & 0xFF) return kStateError;
    return (motion >> map::servo::kStateShift) & 0xF;
}

uint16_t PulseChannel::MioStatus() const
{
    const uint16_t scaled = static_cast<uint32_t>(std::abs(Speed())) > kWordWithoutSpeedScale ? kMioSpeedTimes100 : 0;
    return static_cast<uint16_t>((Alarm() ? kMioAlarm : 0) | scaled);
}

uint16_t PulseChannel::SpeedWord() const
{
    const uint32_t speed = static_cast<uint32_t>(std::abs(Speed()));
    return static_cast<uint16_t>(speed > kWordWithoutSpeedScale ? speed / 100 : speed);
}

void PulseChannel::Publish(uint8_t (&block)[kBlockBytes], unsigned half) const
{
    const HalfLayout& at = kHalves[half];
    uint16_t head;
    std::memcpy(&head, block, sizeof head);
    head = static_cast<uint16_t>(head & ~(0xFu << kNibbleShift[half]) & ~kServoOnBit[half]);
    // A state above 14 shows as nibble 15 with the code in the half's last word.
    const uint32_t state = State();
    head = static_cast<uint16_t>(head | (state > 14 ? 15u : state) << kNibbleShift[half]);
    if (ServoOn()) head |= kServoOnBit[half];
    Put16(block, head);
    Put16(block + at.mio, MioStatus());
    Put32(block + at.counter0, Counter(0));
    Put32(block + at.counter1, Counter(1));
    Put16(block + at.word, state > 14 ? static_cast<uint16_t>(state) : SpeedWord());
}

}  // namespace board
