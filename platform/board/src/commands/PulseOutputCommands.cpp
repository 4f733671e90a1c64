// Pulse-output channel commands: servo on and alarm reset, the channel's configuration, and its
// single-channel motion and counters. Block word 0 is the node, word 1 the channel (but for the node-wide
// sequence mode); the values follow.
#include "PulseSettings.h"

namespace board {
namespace {

using map::status::kAxisNotReady;
using map::status::kBadParameter;

// Word 2 nonzero asks for servo on, which is refused with kAxisNotReady while the channel is in
// alarm; servo off is never refused here.
Reply ServoOn(Firmware& fw, const Params& p)
{
    PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    if (p[2] && ch->Alarm()) return Fail(kAxisNotReady);
    // If the node's pulseServoStuck knob has this channel's bit set, the command answers Ok but
    // leaves the servo as it is: for channel 1 and a knob value of 0b10, bit 1 is set and nothing
    // changes.
    if ((fw.Knobs().pulseServoStuck[p[0]].load() >> p[1]) & 1) return Ok();
    ch->SetServo(p[2] != 0);
    return Ok();
}

Reply AlarmReset(Firmware& fw, const Params& p)
{
    PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    // A zero word 2 resets nothing but still answers Ok.
    if (p[2]) ch->ResetAlarm();
    return Ok();
}

// The two input filters are set together and read one at a time.
Reply GetFilterAB(Firmware& fw, const Params& p)
{
    // Word 2 picks filter 0 or 1. Setter 286 stores both filters under the channel's key with
    // sub-key 0, and this getter recalls the pair but returns only the picked one.
    if (!fw.PulseAt(p[0], p[1]) || p[kFirstValue] > 1) return Fail(kBadParameter);
    const std::vector<uint32_t> both = fw.RecallSetting(286, ChannelKey(p), 2);
    return DeferredOk({both[p[kFirstValue]]});
}

Reply SetSpeedPattern(Firmware& fw, const Params& p)
{
    PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    // Words 2 to 5 are read as signed values and passed to the channel without range checks.
    SpeedPattern pattern;
    pattern.mode = p.Int(2);
    pattern.working = p.Int(3);
    pattern.acc = p.Int(4);
    pattern.dec = p.Int(5);
    ch->SetPattern(pattern);
    return Ok();
}

Reply GetSpeedPattern(Firmware& fw, const Params& p)
{
    const PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    const SpeedPattern& s = ch->Pattern();
    // Each field is cast back to an unsigned word, so a negative value comes back as its
    // two's-complement word.
    return Ok({static_cast<uint32_t>(s.mode), static_cast<uint32_t>(s.working), static_cast<uint32_t>(s.acc),
               static_cast<uint32_t>(s.dec)});
}

// The sequence mode belongs to the node: word 0 the node, word 1 the mode.
Reply SetSeqMode(Firmware& fw, const Params& p)
{
    if (!fw.IsPulseNode(p[0])) return Fail(kBadParameter);
    // The key is the node alone, not ChannelKey, so both channels of a node share one value;
    // GetSeqMode recalls the same key under id 334.
    fw.StoreSetting(p.command, p[0], {p[1]});
    return Ok();
}

Reply GetSeqMode(Firmware& fw, const Params& p)
{
    if (!fw.IsPulseNode(p[0])) return Fail(kBadParameter);
    return Ok(fw.RecallSetting(334, p[0], 1));
}

Reply Move(Firmware& fw, const Params& p)
{
    PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    if (!ch->Ready()) return Fail(kAxisNotReady);
    // 362 moves by word 2 from where the channel stands; 364 moves to word 2.
    if (p.command == 362)
        ch->MoveBy(p.Int(2));
    else
        ch->MoveTo(p.Int(2));
    return Ok();
}

Reply VelocityMove(Firmware& fw, const Params& p)
{
    PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    if (!ch->Ready()) return Fail(kAxisNotReady);
    // Zero and nonzero in word 2 pick the two directions; as with Move, the channel must be ready.
    ch->MoveVelocity(p[2] != 0);
    return Ok();
}

Reply Stop(Firmware& fw, const Params& p)
{
    PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    // 368 decelerates to a stop; 370 stops at once.
    if (p.command == 368)
        ch->Stop();
    else
        ch->StopEmergency();
    return Ok();
}

// Word 2 the counter, word 3 its value; the position setter sets the same counters.
Reply SetCount(Firmware& fw, const Params& p)
{
    PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    // A counter that SetCounter rejects is refused with kBadParameter; both 446 and 450 come here.
    return ch->SetCounter(p[2], p.Int(3)) ? Ok() : Fail(kBadParameter);
}

// SetSetting<n> keeps n words from word 2 on. Each getter names its setter's id and count, so it
// recalls the same key, and a true flag makes its reply deferred. 278 and 326 key their values by
// the selector in word 2.
constexpr CommandSpec kCommands[] = {
    {272, ServoOn},
    {276, AlarmReset},
    {278, SetSelected<1>},
    {280, GetSelected<278, 1>},
    {282, SetSetting<1>},
    {284, GetSetting<282, 1, true>},
    {286, SetSetting<2>},
    {288, GetFilterAB},
    {290, SetSetting<2>},
    {292, GetSetting<290, 2>},
    {294, SetSetting<1>},
    {296, GetSetting<294, 1>},
    {298, SetSetting<1>},
    {300, GetSetting<298, 1>},
    {302, SetSetting<1>},
    {304, GetSetting<302, 1>},
    {306, SetSetting<1>},
    {308, GetSetting<306, 1>},
    {310, SetSetting<1>},
    {312, GetSetting<310, 1>},
    {314, SetSetting<1>},
    {316, GetSetting<314, 1>},
    {318, SetSpeedPattern},
    {320, GetSpeedPattern},
    {322, SetSetting<3>},
    {324, GetSetting<322, 3>},
    {326, SetSelected<2>},
    {328, GetSelected<326, 2, true>},
    {330, SetSetting<1>},
    {332, GetSetting<330, 1, true>},
    {334, SetSeqMode},
    {336, GetSeqMode},
    {362, Move},
    {364, Move},
    {366, VelocityMove},
    {368, Stop},
    {370, Stop},
    {446, SetCount},
    {450, SetCount},
};

}  // namespace

std::span<const CommandSpec> PulseOutputCommands()
{
    return kCommands;
}

}  // namespace board
