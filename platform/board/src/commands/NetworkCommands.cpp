// Network and board control: communication state and period, simulation mode, status update interval,
// board reset, and the amplifier parameter pairs of the third amplifier model.
#include "Commands.h"

namespace board {
namespace {

using map::status::kBadParameter;

constexpr uint32_t kItemRestart = 3;        // communication-state item that restarts the network
constexpr uint32_t kResetSpeedPattern = 0x08;  // reset flag: speed patterns back to their defaults
constexpr uint32_t kMinPeriodUs = 100;
constexpr uint32_t kMaxPeriodUs = 100000;
constexpr uint32_t kDefaultUpdateInterval = 1;

constexpr uint16_t kSetSimulMode = 12;
constexpr uint16_t kSetUpdateInterval = 18;
constexpr uint16_t kSetParam330 = 34;

void StopEveryAxis(Firmware& fw)
{
    for (unsigned a = 0; a < 32; ++a)
        if (ServoAxis* axis = fw.ServoAxisAt(a)) axis->StopEmergency();
}

Reply SetCommStates(Firmware& fw, const Params& p)
{
    if (p[1] > kItemRestart) return Fail(kBadParameter);
    if (p[1] == kItemRestart) {
        // The amplifiers drop off the network and come back with their servos off.
        for (unsigned a = 0; a < 32; ++a) {
            if (ServoAxis* axis = fw.ServoAxisAt(a)) {
                axis->StopEmergency();
                axis->SetServo(false);
            }
        }
        fw.SetCommState(Firmware::kCommRunning);
    } else {
        fw.SetCommState(p[2]);
    }
    // The host forgets directions and output states once the command is taken; so do the nodes.
    fw.ResetIo();
    return DeferredOk();
}

Reply SetSimulMode(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    fw.StoreSetting(kSetSimulMode, p[0], {p[1]});
    return Ok();
}

Reply GetSimulMode(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    return Ok(fw.RecallSetting(kSetSimulMode, p[0], 1));
}

Reply ResetDevice(Firmware& fw, const Params& p)
{
    StopEveryAxis(fw);
    if (p[0] & kResetSpeedPattern) {
        for (unsigned a = 0; a < 32; ++a)
            if (ServoAxis* axis = fw.ServoAxisAt(a)) axis->SetPattern(SpeedPattern{});
    }
    return DeferredOk();
}

Reply SetUpdateInterval(Firmware& fw, const Params& p)
{
    if (p.Int(0) <= 0) return Fail(kBadParameter);
    fw.StoreSetting(kSetUpdateInterval, 0, {p[0]});
    return Ok();
}

Reply GetUpdateInterval(Firmware& fw, const Params&)
{
    const std::vector<uint32_t> stored = fw.RecallSetting(kSetUpdateInterval, 0, 1);
    return Ok({stored[0] ? stored[0] : kDefaultUpdateInterval});
}

// The two amplifier parameters a model-parameter command carries are the amplifier's own (the
// electronic gear ratio is parameters 6 and 7): a set value counts at once.
Reply SetParam330(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0]) || !fw.Amplifier(p[0]).Read(p[1], 4) || !fw.Amplifier(p[0]).Read(p[3], 4))
        return Fail(kBadParameter);
    fw.Amplifier(p[0]).Set(p[1], 4, p[2]);
    fw.Amplifier(p[0]).Set(p[3], 4, p[4]);
    return Ok();
}

Reply GetParam330(Firmware& fw, const Params& p)
{
    if (!fw.ServoAxisAt(p[0])) return Fail(kBadParameter);
    const std::optional<uint32_t> first = fw.Amplifier(p[0]).Read(p[1], 4);
    const std::optional<uint32_t> second = fw.Amplifier(p[0]).Read(p[2], 4);
    if (!first || !second) return Fail(kBadParameter);
    return DeferredOk({*first, *second});
}

Reply GetCommPeriod(Firmware& fw, const Params&)
{
    return Ok({fw.CommPeriodUs()});
}

// The new period takes effect when the DSP starts again after a system reset.
Reply SetCommPeriod(Firmware& fw, const Params& p)
{
    if (p[0] < kMinPeriodUs || p[0] > kMaxPeriodUs) return Fail(kBadParameter);
    fw.SetNextCommPeriod(p[0]);
    return Ok();
}

constexpr CommandSpec kCommands[] = {
    {2, SetCommStates},
    {kSetSimulMode, SetSimulMode},
    {14, GetSimulMode},
    {16, ResetDevice},
    {kSetUpdateInterval, SetUpdateInterval},
    {20, GetUpdateInterval},
    {kSetParam330, SetParam330},
    {36, GetParam330},
    {198, GetCommPeriod},
    {200, SetCommPeriod},
};

}  // namespace

std::span<const CommandSpec> NetworkCommands()
{
    return kCommands;
}

}  // namespace board
