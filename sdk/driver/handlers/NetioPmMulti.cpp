// Several channels of one pulse-output node started or stopped together: slot 2 counts the channels,
// slot 3 names them by mask (bit 0 channel 0, bit 1 channel 1). Comparisons are signed, so a count
// of 0 or below and a negative mask reach the DSP as they are.
#include "handlers/NetioPmFrame.h"

using pm::InRange;
using pm::SendNodeSlots;

namespace {

constexpr LONG kMaxMask = 3;
constexpr LONG kMaxValues = 2;  // the block has room for two channels' values

struct MxMoveBlock {
    ULONG node;
    LONG count;
    LONG mask;
    LONG values[kMaxValues];
};
static_assert(sizeof(MxMoveBlock) == 20);

// -1010 for more channels than the node has or a mask beyond its two channels, else 0.
LONG ChannelsRefused(KavrinDevice& device, Request& rq)
{
    if (device._pmGetNumChannels(rq.Int(1)) < rq.Int(2)) return ERR_NO_CHANNEL;
    if (rq.Int(3) > kMaxMask) return ERR_NO_CHANNEL;
    return 0;
}

// Slots 4 onward: one value per counted channel, lowest channel of the mask first.
NTSTATUS MxMove(KavrinDevice& device, PIRP irp, Request& rq, int command)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    const NTSTATUS node = device._pmCheckNode(rq);
    if (node != STATUS_SUCCESS) return node;
    if (const LONG refused = ChannelsRefused(device, rq); refused != 0) return rq.Refuse(refused);
    MxMoveBlock block = {};
    block.node = rq.Uint(1);
    block.count = rq.Int(2);
    block.mask = rq.Int(3);
    if (block.count > kMaxValues) return rq.Refuse(ERR_OUT_OF_RANGE);
    if (block.count > 0 && rq.Missing(3 + static_cast<unsigned>(block.count))) return rq.RefuseShort();
    for (LONG k = 0; k < block.count; ++k) block.values[k] = rq.Int(4 + static_cast<unsigned>(k));
    return device.ProcessCommandToDSP(irp, command, &block, sizeof(block));
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmMxMoveStart(PIRP irp, Request& rq)
{
    return MxMove(*this, irp, rq, DspCommandOf(DF_NETIO_PM_MX_MOVE_START));
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmMxMoveToStart(PIRP irp, Request& rq)
{
    return MxMove(*this, irp, rq, DspCommandOf(DF_NETIO_PM_MX_MOVE_TO_START));
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmMxVMoveStart(PIRP irp, Request& rq)
{
    return SendNodeSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_MX_VMOVE_START), 4, [&]() -> LONG {
        if (const LONG refused = ChannelsRefused(*this, rq); refused != 0) return refused;
        return rq.Int(4) > kMaxMask ? ERR_NO_CHANNEL : 0;
    });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmMxStop(PIRP irp, Request& rq)
{
    return SendNodeSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_MX_STOP), 4, [&]() -> LONG {
        if (const LONG refused = ChannelsRefused(*this, rq); refused != 0) return refused;
        return InRange(rq.Int(4), 0, 1) ? 0 : ERR_NO_CHANNEL;
    });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmMxStopEmg(PIRP irp, Request& rq)
{
    return SendNodeSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_MX_STOP_EMG), 3,
                         [&] { return ChannelsRefused(*this, rq); });
}
