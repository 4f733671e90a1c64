/*
 * Builds the node table that a board publishes. The constructor turns a BoardDescription into
 * described layouts: servo axes at indices below axes, I/O nodes at their given index, and empty
 * records everywhere else. Layout derives the live table from these by emptying removed nodes and
 * giving each node its offset in the real-time area. SetRemoved changes the mask and lays the
 * table out again, and Publish writes the live table into the dual-port memory. IoNodeDataBytes is
 * also used by the parser to check that a board's data fits.
 */
#include "Network.h"

#include <bit>

namespace board {
namespace {

using namespace map;

// Each kind gets its own high nibble, and the per-channel kinds also carry kChannelFlag; any other
// enum value yields kEmptySlot.
uint8_t DescriptorOf(ModuleKind kind)
{
    switch (kind) {
    case ModuleKind::Do: return 0x00;
    case ModuleKind::Di: return 0x10;
    case ModuleKind::Dio: return 0x20;
    case ModuleKind::Ai: return 0x30 | node::kChannelFlag;
    case ModuleKind::Ao: return 0x40 | node::kChannelFlag;
    case ModuleKind::Pulse: return 0x50 | node::kChannelFlag;
    }
    return node::kEmptySlot;
}

NodeLayout EmptyLayout()
{
    NodeLayout n;
    n.slots.fill(node::kEmptySlot);
    return n;
}

NodeLayout IoLayout(const NodeDescription& d)
{
    NodeLayout n = EmptyLayout();
    n.slaveType = node::kIo;
    unsigned slot = 0;
    for (const ModuleDescription& m : d.modules) {
        // A module that takes several slots writes its descriptor into each of them; the parser
        // has already kept the slot total within kModuleSlots.
        for (unsigned i = 0; i < SlotsOf(m); ++i) n.slots[slot++] = DescriptorOf(m.kind);
        if (m.kind == ModuleKind::Pulse) n.pulseChannels += m.channels;
        if (m.kind == ModuleKind::Ai) n.aiChannels += m.channels;
        // DIO channels count as inputs here, as they do in IoNodeDataBytes.
        if (m.kind == ModuleKind::Di || m.kind == ModuleKind::Dio) n.inputChannels += m.channels;
    }
    // numMod counts slots, not modules: the default node's six modules give 9.
    n.numMod = static_cast<uint16_t>(slot);
    n.dataSize = static_cast<uint16_t>(IoNodeDataBytes(d.modules));
    return n;
}

}  // namespace

uint32_t IoNodeDataBytes(const std::vector<ModuleDescription>& modules)
{
    unsigned pulse = 0, inputs = 0, ai = 0;
    for (const ModuleDescription& m : modules) {
        if (m.kind == ModuleKind::Pulse) pulse += m.channels;
        if (m.kind == ModuleKind::Di || m.kind == ModuleKind::Dio) inputs += m.channels;
        if (m.kind == ModuleKind::Ai) ai += m.channels;
    }
    // Pulse-output blocks, input bits, analog values (3 bytes per 2 channels), analog sign bits.
    const uint32_t bytes = node::kPulseBytesPerChannel * pulse + inputs / 8 + (ai + 1) / 2 * 3 + (ai + 7) / 8;
    // Rounds up to a multiple of 4, so 10 becomes 12.
    return (bytes + 3) & ~3u;
}

Network::Network(const BoardDescription& board)
{
    // Indices that get neither an axis nor a node stay empty, with slaveType kAbsent and no data.
    m_described.fill(EmptyLayout());
    for (unsigned a = 0; a < board.axes; ++a) {
        m_described[a].slaveType = node::kServo;
        m_described[a].dataSize = servo::kDataBytes;
    }
    // I/O node layouts overwrite their index; the parser kept these at or above axes, so no servo
    // axis is replaced.
    for (const NodeDescription& n : board.nodes) m_described[n.index] = IoLayout(n);
    Layout();
}

void Network::Layout()
{
    uint32_t offset = 0;
    // Offsets accumulate in index order, and an empty record adds 0 bytes. With servo size S and 4
    // axes, nodes 0 to 3 start at 0, S, 2S and 3S, and node 4 starts at 4S.
    for (unsigned i = 0; i < m_nodes.size(); ++i) {
        // m_described never changes after construction, so clearing a node's bit restores its
        // layout exactly.
        m_nodes[i] = (m_removed & (1u << i)) ? EmptyLayout() : m_described[i];
        m_nodes[i].offset = static_cast<uint16_t>(offset);
        offset += m_nodes[i].dataSize;
    }
    m_total = offset;
}

bool Network::SetRemoved(uint32_t removedMask)
{
    // An unchanged mask skips the relayout and returns false, so the caller can skip publishing.
    if (removedMask == m_removed) return false;
    m_removed = removedMask;
    Layout();
    return true;
}

uint32_t Network::AxisMapMask() const
{
    uint32_t mask = 0;
    for (unsigned i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].slaveType == node::kServo) mask |= 1u << i;
    return mask;
}

unsigned Network::ServoCount() const
{
    return static_cast<unsigned>(std::popcount(AxisMapMask()));
}

void Network::Publish(WordMemory& dpram) const
{
    for (unsigned i = 0; i < m_nodes.size(); ++i) {
        const NodeLayout& n = m_nodes[i];
        // Records are kNodeRecordBytes apart; each slot s owns 8 bytes, holding the descriptor in
        // the first word and 0 in the second.
        const uint32_t base = dpram::kNodeRecords + i * dpram::kNodeRecordBytes;
        for (unsigned s = 0; s < node::kModuleSlots; ++s) {
            dpram.Write(base + 8 * s, n.slots[s]);
            dpram.Write(base + 8 * s + 4, 0);
        }
        // Two 16-bit fields share one word, with numMod in the low half and dataSize in the high
        // half.
        dpram.Write(base + node::kNumMod, n.numMod | uint32_t{n.dataSize} << 16);
        dpram.Write(base + node::kDpramOffset, n.offset | uint32_t{static_cast<uint16_t>(n.slaveType)} << 16);
    }
    dpram.Write(dpram::kAxisMap, AxisMapMask());
    dpram.Write(dpram::kTotalDataSize, m_total);
    // Last, so the host never sees a bit before its record.
    dpram.Write(dpram::kNodePresent, 0xFFFFFFFFu);
}

}  // namespace board
