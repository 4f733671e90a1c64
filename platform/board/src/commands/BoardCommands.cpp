// Board-wide commands: node table publication and the command-acknowledge mode.
#include "Commands.h"

namespace board {
namespace {

// The records are in place before the acknowledgement: the host copies them right after it.
Reply PublishNodeInfo(Firmware& fw, const Params&)
{
    fw.PublishNetwork();
    return Ok();
}

Reply SetCommandAckMode(Firmware& fw, const Params& p)
{
    fw.SetCommandAckMode(p[0]);
    return Ok();
}

Reply GetCommandAckMode(Firmware& fw, const Params&)
{
    return Ok({fw.CommandAckMode()});
}

constexpr CommandSpec kCommands[] = {
    {202, PublishNodeInfo},
    {464, SetCommandAckMode},
    {466, GetCommandAckMode},
};

}  // namespace

std::span<const CommandSpec> BoardCommands()
{
    return kCommands;
}

}  // namespace board
