// Servo amplifier commands: absolute encoder, control mode, torque-limit switch, encoder resolution,
// master/slave coupling, amplifier parameters and device identification.
#include "Commands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace board {
namespace {

using map::status::kBadParameter;

constexpr uint32_t kControlModes = 3;  // position, velocity, torque
constexpr uint32_t kDeviceIdBytes = 64;

Reply SetAbsMode(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis || p[1] > 1) return Fail(kBadParameter);
    axis->SetAbsMode(p[1] == 1);
    return Ok();
}

Reply GetAbsMode(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    return DeferredOk({axis->AbsMode() ? 1u : 0u});
}

// The absolute data of every axis is read again; the word names no axis.
Reply AbsUpdate(Firmware&, const Params&)
{
    return DeferredOk();
}

Reply SetAbsHome(Firmware& fw, const Params& p)
{
    ServoAxis* axis = fw.ServoAxisAt(p[0]);
    if (!axis) return Fail(kBadParameter);
    axis->SetAbsHome();
    return Ok();
}

// A mode setting the DSP keeps per axis under the setter's id; values from 0 to kLimit - 1.
template <uint32_t kLimit>
Reply SetMode(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0]) || p[1] >= kLimit) return Fail(kBadParameter);
    fw.StoreSetting(p.command, p[0], {p[1]});
    return Ok();
}

template <uint16_t kSetter>
Reply GetMode(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    return DeferredOk(fw.RecallSetting(kSetter, p[0], 1));
}

Reply GetEncoderResolution(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    return Ok({static_cast<uint32_t>(ServoAxis::kEncoderResolution)});
}

Reply RegisterSlave(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0]) || !fw.ServoAxisAt(p[1]) || p[0] == p[1]) return Fail(kBadParameter);
    fw.Couple(p[0], p[1]);
    return Ok();
}

Reply UnregisterSlave(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    fw.Uncouple(p[0]);
    return Ok();
}

// Slots: axis, parameter number, data size[, value].
Reply ReadParam(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    const std::optional<uint32_t> value = fw.Amplifier(p[0]).Read(p[1], p[2]);
    return value ? DeferredOk({*value}) : Fail(kBadParameter);
}

Reply WriteParam(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    AmplifierParams& amp = fw.Amplifier(p[0]);
    const bool done = p.command == 504 ? amp.Write(p[1], p[2], p[3]) : amp.Set(p[1], p[2], p[3]);
    return done ? DeferredOk() : Fail(kBadParameter);
}

Reply ValidateParams(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    fw.Amplifier(p[0]).Validate();
    return DeferredOk();
}

// Slots: axis, item (0 model, 1 serial number, 2 software version), second selector, size. The item's
// text, zero-filled, of which the first size bytes are sent.
Reply ReadDeviceId(Firmware& fw, const Params& p)
{
    const uint32_t axis = p[0];
    if (!fw.ServoAxisAt(axis) || p[1] > 2 || p[3] > kDeviceIdBytes) return Fail(kBadParameter);
    char text[kDeviceIdBytes] = {};
    switch (p[1]) {
    case 0: std::snprintf(text, sizeof(text), "SIM-AMP-400W"); break;
    case 1: std::snprintf(text, sizeof(text), "SN%08u", 1000 + axis); break;
    default: std::snprintf(text, sizeof(text), "SW 1.00"); break;
    }
    uint8_t bytes[kDeviceIdBytes] = {};
    std::memcpy(bytes, text, p[3]);
    std::vector<uint32_t> words(kDeviceIdBytes / 4);
    std::memcpy(words.data(), bytes, sizeof(bytes));
    return DeferredOk(std::move(words));
}

constexpr CommandSpec kCommands[] = {
    {38, SetAbsMode},
    {40, GetAbsMode},
    {42, AbsUpdate},
    {44, SetAbsHome},
    {468, SetMode<kControlModes>},
    {470, GetMode<468>},
    {472, SetMode<2>},
    {474, GetMode<472>},
    {494, RegisterSlave},
    {496, UnregisterSlave},
    {500, GetEncoderResolution},
    {502, ReadParam},
    {504, WriteParam},
    {506, WriteParam},
    {508, ValidateParams},
    {510, ReadDeviceId},
};

}  // namespace

std::span<const CommandSpec> ServoParamCommands()
{
    return kCommands;
}

}  // namespace board
