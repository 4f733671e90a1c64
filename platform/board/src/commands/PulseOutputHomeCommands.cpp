// Pulse-output channel homing: the configuration, position-clear mode and speed pattern the DSP
// keeps, the homing starts of one channel and of a channel mask, and the homed flag.
#include "PulseSettings.h"

namespace board {
namespace {

using map::status::kAxisMoving;
using map::status::kAxisNotReady;
using map::status::kBadParameter;

constexpr unsigned kChannels = 2;

Reply HomeStart(Firmware& fw, const Params& p)
{
    PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    if (!ch->Ready()) return Fail(kAxisNotReady);
    if (ch->Moving()) return Fail(kAxisMoving);
    ch->StartHoming(fw.HomeSensor());
    return Ok();
}

// Word 1 the option, word 2 the channel mask (bits 0 and 1). Every listed channel must be there,
// ready and at rest before any of them starts.
Reply HomeStartAll(Firmware& fw, const Params& p)
{
    PulseChannel* listed[kChannels] = {};
    for (unsigned c = 0; c < kChannels; ++c) {
        if (!((p[2] >> c) & 1)) continue;
        listed[c] = fw.PulseAt(p[0], c);
        if (!listed[c]) return Fail(kBadParameter);
        if (!listed[c]->Ready()) return Fail(kAxisNotReady);
        if (listed[c]->Moving()) return Fail(kAxisMoving);
    }
    for (PulseChannel* ch : listed)
        if (ch) ch->StartHoming(fw.HomeSensor());
    return Ok();
}

Reply SetHomed(Firmware& fw, const Params& p)
{
    PulseChannel* ch = fw.PulseAt(p[0], p[1]);
    if (!ch) return Fail(kBadParameter);
    ch->SetHomed(p[2] != 0);
    return Ok();
}

constexpr CommandSpec kCommands[] = {
    {338, SetSetting<5>},
    {340, GetSetting<338, 5>},
    {342, SetSetting<1>},
    {344, GetSetting<342, 1>},
    {346, SetSetting<5>},
    {348, GetSetting<346, 5>},
    {350, HomeStart},
    {352, HomeStartAll},
    {356, SetHomed},
};

}  // namespace

std::span<const CommandSpec> PulseOutputHomeCommands()
{
    return kCommands;
}

}  // namespace board
