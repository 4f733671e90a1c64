// The simulated PC: which boards sit in it, their servo axes and I/O nodes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace board {

enum class ModuleKind { Di, Do, Dio, Ai, Ao, Pulse };

struct ModuleDescription {
    ModuleKind kind;
    unsigned channels;  // di 32, do 32, dio 16; ai, ao, pulse: one module slot per channel
};

struct NodeDescription {
    unsigned index;  // 0-31, above the servo axes
    std::vector<ModuleDescription> modules;
};

struct BoardDescription {
    static constexpr unsigned kDefaultHomeSensor = 10000;
    unsigned id = 0;    // 0-15, the GPIO board id
    unsigned axes = 0;  // servo axes at nodes 0 to axes-1
    std::vector<NodeDescription> nodes;
    unsigned homeSensor = kDefaultHomeSensor;  // pulses from every axis's power-up position
};

struct MachineDescription {
    std::vector<BoardDescription> boards;
};

struct DescriptionResult {
    std::optional<MachineDescription> machine;
    std::string error;  // "<origin>:<line>: <what>" when machine is empty
    // What the loading program is told of a machine that boots, in the same form: boards that share
    // an id, as real boards may, which the library then refuses to load.
    std::vector<std::string> notices;
};

// One board, id 0, 4 servo axes, one I/O node at index 4 with one module of each kind.
MachineDescription DefaultMachineDescription();

// origin names the text in error messages (a file name, or a label for text given inline).
DescriptionResult ParseMachineDescription(const std::string& text, const std::string& origin);
DescriptionResult LoadMachineDescription(const std::string& path);

// Module slots a module occupies in its node record.
unsigned SlotsOf(const ModuleDescription& module);

}  // namespace board
