// Pulse-output channel addressing: counting a node's channels, placing a channel in a module slot
// and in the node's real-time data, and the checks every pulse-output request starts with. Each
// call reads the node table afresh: the interrupt path may reload it at any time.
#include "KavrinDevice.h"

#include "handlers/NetioPmAddressing.h"

namespace {

UCHAR TypeOf(UCHAR descriptor)
{
    return (descriptor >> 4) & 7;
}

// The channel a descriptor contributes: 1 for a pulse-output module that carries one.
USHORT PulseChannelOf(UCHAR descriptor)
{
    // Descriptor 0xD0 gives type 5 with the flag set, so it yields 1; 0x50 is the same type
    // without the flag, so it yields 0.
    return TypeOf(descriptor) == pm::kModuleTypePulse && (descriptor & pm::kChannelFlag) ? 1 : 0;
}

}  // namespace

UCHAR KavrinDevice::_pmDescriptor(int node, int slot) const
{
    // The casts make a negative node or slot fail the bound as well. The 0 returned then has type
    // 0 and no flag, so it adds no pulse channel.
    if (static_cast<ULONG>(node) >= kNodeCount || static_cast<ULONG>(slot) >= kModuleSlots) return 0;
    return _NodeInfo(node).ModuleInfo[slot][0];
}

USHORT KavrinDevice::_pmGetNumChannels(int node) const
{
    USHORT count = 0;
    for (int slot = 0; slot < static_cast<int>(kModuleSlots); ++slot) count += PulseChannelOf(_pmDescriptor(node, slot));
    return count;
}

int KavrinDevice::_pmGetDevIdx(int node, int channel) const
{
    LONGLONG count = 0;
    int slot = 0;
    // Slots are summed until the count reaches channel + 1, computed in 64 bits. With pulse
    // channels in slots 1 and 2 only, channel 1 stops after slot 2 with count 2 and returns 2. A
    // negative channel never enters the loop, and slot - 1 gives -1.
    while (count < channel + 1LL && slot < static_cast<int>(kModuleSlots)) {
        count += PulseChannelOf(_pmDescriptor(node, slot));
        ++slot;
    }
    return count > channel ? slot - 1 : -1;
}

int KavrinDevice::_pmGetLocalChannel(int node, int channel) const
{
    const int slot = _pmGetDevIdx(node, channel);
    if (slot < 0) return -1;
    int before = 0;
    // The result is the channel minus the pulse channels of the slots before its own; in the
    // example above, channel 1 less the one channel of slot 1 gives 0.
    for (int s = 0; s < slot; ++s) before += PulseChannelOf(_pmDescriptor(node, s));
    return channel - before;
}

int KavrinDevice::_pmGetLocalModuleInfo(int node, int channel, USHORT* slot, USHORT* local) const
{
    const int m = _pmGetDevIdx(node, channel);
    if (m < 0) return -1;
    const int l = _pmGetLocalChannel(node, channel);
    // The result is -1 when no slot holds the channel, and -2 when the slot is a pulse module and
    // the local channel is outside 0 and 1. The outputs are written only on success.
    if (TypeOf(_pmDescriptor(node, m)) == pm::kModuleTypePulse && (l < 0 || l > 1)) return -2;
    *slot = static_cast<USHORT>(m);
    *local = static_cast<USHORT>(l);
    return 0;
}

bool KavrinDevice::_pmPlace(int node, int channel, const char* method)
{
    USHORT slot = 0, local = 0;
    const int placed = _pmGetLocalModuleInfo(node, channel, &slot, &local);
    // Only the traces tell the two failures apart; the caller gets false for both, and the slot
    // and local channel are dropped.
    if (placed == -1) DbgPrint("%s : (Module index error)\n", method);
    if (placed == -2) DbgPrint("%s : (Local channel error)\n", method);
    return placed == 0;
}

USHORT KavrinDevice::_pmHeadWord(int node, int channel)
{
    USHORT word = 0;
    // A pair of channels shares one block: channel 3 reads its head word at 26 * (3 / 2) + 0 = 26
    // in the node's data.
    _ReadNodeData(static_cast<ULONG>(node), pm::BlockOffset(channel) + pm::kHeadWord, sizeof(word), &word);
    return word;
}

int KavrinDevice::_pmGnGetServoOn(int node, int channel, LONG* on)
{
    static const char kName[] = "KavrinDevice::_pmGnGetServoOn";
    if (!_pmPlace(node, channel, kName)) return -1;
    const USHORT word = _pmHeadWord(node, channel);
    DbgPrint("%s : m_IoSlaveInfo[%d].DPRAMoffset[0x%x] nValue[0x%x]\n", kName, node,
             _NodeInfo(node).DPRAMoffset, word);
    *on = (word & pm::kServoOnBit[pm::HalfOf(channel)]) ? 1 : 0;
    return 0;
}

bool KavrinDevice::_pmServoOnBit(int node, int channel)
{
    // Unlike _pmGnGetServoOn, this does no placement check and no trace.
    return (_pmHeadWord(node, channel) & pm::kServoOnBit[pm::HalfOf(channel)]) != 0;
}

NTSTATUS KavrinDevice::_pmCheckNode(Request& rq)
{
    const SHORT type = _SlaveType(rq.Uint(1));
    if (type == kSlaveNone) return rq.Refuse(ERR_NO_NODE);
    if (type != kSlaveIo) return rq.Refuse(ERR_NOT_IO_NODE);
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::_pmCheckChannel(Request& rq, const char* handler)
{
    const NTSTATUS node = _pmCheckNode(rq);
    if (node != STATUS_SUCCESS) return node;
    // A negative channel passes: the DSP gets it as it is.
    if (_pmGetNumChannels(rq.Int(1)) < rq.Int(2) + 1LL) {
        if (handler) DbgPrint("%s : error [channel range]\n", handler);
        return rq.Refuse(ERR_NO_CHANNEL);
    }
    return STATUS_SUCCESS;
}
