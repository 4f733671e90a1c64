// Firmware maintenance: version, system state, update mode, frame download and verify, and the node
// configuration the firmware keeps.
#include "Commands.h"

namespace board {
namespace {

using map::status::kBadParameter;

constexpr uint32_t kVersionWord1 = 0x00010203;
constexpr uint32_t kVersionWord2 = 0x20261101;
constexpr uint32_t kStateRunning = 1;
constexpr uint32_t kStateUpdating = 2;

// Deferred statuses of a frame the firmware took: first, middle and last frame of an image.
constexpr uint32_t kFirstFrameTaken = 20;
constexpr uint32_t kFrameTaken = 21;
constexpr uint32_t kLastFrameTaken = 22;

constexpr uint16_t kFirstFrame = 186;
constexpr uint16_t kMiddleFrameOrVerify = 188;
constexpr uint16_t kVerifyFlag = 1;

Reply GetVersion(Firmware&, const Params&)
{
    return Ok({kVersionWord1, kVersionWord2});
}

// Word 0 of this reply is the state itself.
Reply GetSystemState(Firmware& fw, const Params&)
{
    return Reply{fw.UpdateMode() ? kStateUpdating : kStateRunning, {}};
}

Reply SetUpdateMode(Firmware& fw, const Params& p)
{
    fw.SetUpdateMode(p[0]);
    return Ok();
}

Reply Verify(Firmware& fw)
{
    return fw.FramePayload() == fw.Image() ? DeferredOk() : Fail(kBadParameter);
}

// Outside the update mode a frame is acknowledged and left alone.
Reply Frame(Firmware& fw, const Params& p)
{
    if (p.command == kMiddleFrameOrVerify && p[0] == kVerifyFlag) return Verify(fw);
    if (!fw.UpdateMode()) return Ok();
    const std::vector<uint32_t> payload = fw.FramePayload();
    std::vector<uint32_t>& image = fw.Image();
    if (p.command == kFirstFrame) image.clear();
    image.insert(image.end(), payload.begin(), payload.end());
    if (p.command == kFirstFrame) return Reply{kFirstFrameTaken, {}};
    return Reply{p.command == kMiddleFrameOrVerify ? kFrameTaken : kLastFrameTaken, {}};
}

Reply ReadNodeConfig(Firmware& fw, const Params&)
{
    const auto& config = fw.NodeConfig();
    return Ok({config.begin(), config.end()});
}

Reply WriteNodeConfig(Firmware& fw, const Params& p)
{
    if (p.count < Firmware::kNodeConfigWords) return Fail(kBadParameter);
    auto& config = fw.NodeConfig();
    for (unsigned i = 0; i < Firmware::kNodeConfigWords; ++i) config[i] = p[i];
    return Ok();
}

constexpr CommandSpec kCommands[] = {
    {182, GetVersion},     {184, GetSystemState}, {186, Frame},          {188, Frame},
    {190, Frame},          {192, SetUpdateMode},  {194, ReadNodeConfig}, {196, WriteNodeConfig},
};

}  // namespace

std::span<const CommandSpec> FirmwareCommands()
{
    return kCommands;
}

}  // namespace board
