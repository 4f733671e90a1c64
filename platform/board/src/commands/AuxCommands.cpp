// Firmware-side auxiliary values: one word per pair of selectors, stored and read back.
#include "Commands.h"

namespace board {
namespace {

constexpr uint16_t kSetValue = 520;

uint32_t Key(const Params& p)
{
    return p[0] << 16 | (p[1] & 0xFFFF);
}

Reply SetValue(Firmware& fw, const Params& p)
{
    fw.StoreSetting(kSetValue, Key(p), {p[2]});
    return Ok();
}

Reply GetValue(Firmware& fw, const Params& p)
{
    return Ok(fw.RecallSetting(kSetValue, Key(p), 1));
}

constexpr CommandSpec kCommands[] = {
    {kSetValue, SetValue},
    {522, GetValue},
};

}  // namespace

std::span<const CommandSpec> AuxCommands()
{
    return kCommands;
}

}  // namespace board
