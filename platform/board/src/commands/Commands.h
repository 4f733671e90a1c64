// The DSP command table: command id -> model function. One file per command family.
#pragma once

#include "../Firmware.h"
#include "board/Map.h"

#include <cstdint>
#include <span>

namespace board {

using CommandFn = Reply (*)(Firmware&, const Params&);

struct CommandSpec {
    uint16_t id;
    CommandFn fn;
};

// Commands whose reply the DSP posts later in the deferred reply area (a fixed property of the protocol).
bool IsDeferred(uint16_t id);

// nullptr for a command the model does not know.
CommandFn FindCommand(uint16_t id);

std::span<const CommandSpec> ServoCommands();
std::span<const CommandSpec> BoardCommands();
std::span<const CommandSpec> ListCommands();
std::span<const CommandSpec> FirmwareCommands();
std::span<const CommandSpec> FlashCommands();
std::span<const CommandSpec> NetworkCommands();
std::span<const CommandSpec> AuxCommands();
std::span<const CommandSpec> InterpCommands();
std::span<const CommandSpec> ServoParamCommands();
std::span<const CommandSpec> HomeCommands();
std::span<const CommandSpec> IoCommands();
std::span<const CommandSpec> PulseOutputCommands();
std::span<const CommandSpec> PulseOutputHomeCommands();
std::span<const CommandSpec> PulseOutputRunCommands();
std::span<const CommandSpec> PulseOutputMultiCommands();

// Every axis of the mask is a servo axis (and ready, when asked) before any of them moves.
bool CheckMask(Firmware& fw, uint32_t mask, bool mustBeReady);

inline Reply Ok(std::vector<uint32_t> values = {})
{
    return Reply{map::status::kOk, std::move(values)};
}

// Deferred replies carry 0 as their success status.
inline Reply DeferredOk(std::vector<uint32_t> values = {})
{
    return Reply{0, std::move(values)};
}

inline Reply Fail(uint32_t status)
{
    return Reply{status, {}};
}

}  // namespace board
