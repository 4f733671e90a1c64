// The network behind one board: which node sits at which index, the records the DSP publishes for
// them and where each node's real-time data lies.
#pragma once

#include "board/MachineDescription.h"
#include "board/Map.h"
#include "board/WordMemory.h"

#include <array>
#include <cstdint>

namespace board {

struct NodeLayout {
    int16_t slaveType = map::node::kAbsent;
    uint16_t dataSize = 0;
    uint16_t offset = 0;  // from the start of the real-time area
    uint16_t numMod = 0;
    std::array<uint8_t, map::node::kModuleSlots> slots{};  // descriptor byte 0
    unsigned pulseChannels = 0;
    unsigned inputChannels = 0;  // DI channels with every DIO channel counted as an input
    unsigned aiChannels = 0;
};

// Bytes of real-time data an I/O node with these modules publishes.
uint32_t IoNodeDataBytes(const std::vector<ModuleDescription>& modules);

class Network {
public:
    explicit Network(const BoardDescription& board);

    const NodeLayout& Node(unsigned index) const { return m_nodes[index]; }
    bool IsServo(unsigned index) const { return index < m_nodes.size() && m_nodes[index].slaveType == map::node::kServo; }
    uint32_t AxisMapMask() const;
    unsigned ServoCount() const;
    uint32_t TotalDataSize() const { return m_total; }

    // Takes the nodes of the mask off the network (and puts back the others). True when that changed
    // the layout, which then needs publishing again.
    bool SetRemoved(uint32_t removedMask);

    // Writes all 32 records, the axis map and the total size, then marks every record as published.
    void Publish(WordMemory& dpram) const;

private:
    void Layout();

    std::array<NodeLayout, map::dpram::kNodeCount> m_described{};
    std::array<NodeLayout, map::dpram::kNodeCount> m_nodes{};
    uint32_t m_removed = 0;
    uint32_t m_total = 0;
};

}  // namespace board
