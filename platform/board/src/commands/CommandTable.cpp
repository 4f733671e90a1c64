/*
 * Gathers every family's id-to-function list into one 1024-slot lookup and tells from a fixed id
 * list which commands reply later.
 */
#include "Commands.h"

#include <algorithm>
#include <array>

namespace board {
namespace {

constexpr uint16_t kDeferred[] = {2,   16,  36,  40,  42,  186, 188, 190, 284, 288, 328, 332,
                                  374, 386, 390, 394, 412, 416, 442, 444, 460, 462, 470, 474,
                                  480, 484, 502, 504, 506, 508, 510, 514, 516, 518};

constexpr size_t kIds = 1024;

std::array<CommandFn, kIds> BuildTable()
{
    std::array<CommandFn, kIds> table{};
    // Ids that no family lists stay nullptr; if two families list the same id, the later family's
    // function wins.
    for (auto family : {ServoCommands(), BoardCommands(), ListCommands(), FlashCommands(), NetworkCommands(),
                        AuxCommands(), FirmwareCommands(), InterpCommands(), HomeCommands(),
                        ServoParamCommands(), PulseOutputCommands(), PulseOutputHomeCommands(),
                        PulseOutputRunCommands(), PulseOutputMultiCommands(), IoCommands()})
        for (const CommandSpec& c : family) table[c.id] = c.fn;
    return table;
}

}  // namespace

bool IsDeferred(uint16_t id)
{
    // Linear search over the 34 deferred ids.
    return std::find(std::begin(kDeferred), std::end(kDeferred), id) != std::end(kDeferred);
}

CommandFn FindCommand(uint16_t id)
{
    // Built once, on the first call; C++ makes this initialisation thread-safe.
    static const std::array<CommandFn, kIds> table = BuildTable();
    // Ids from 1024 up come back as unknown commands.
    return id < kIds ? table[id] : nullptr;
}

}  // namespace board
