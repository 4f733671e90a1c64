// Single-channel motion of a pulse-output channel: relative, absolute and velocity starts, the two
// stops and the done flag. No start checks the channel's motion: the DSP takes it as it comes.
#include "handlers/NetioPmAddressing.h"
#include "handlers/NetioPmFrame.h"

using pm::InRange;
using pm::SendChannelSlots;

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxMoveStart(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_MOVE_START), 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxMoveToStart(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_MOVE_TO_START), 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxVMoveStart(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_VMOVE_START), 3,
                            [&] { return InRange(rq.Int(3), 0, 1) ? 0 : ERR_OUT_OF_RANGE; });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxStop(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_STOP), 3,
                            [&] { return InRange(rq.Int(3), 0, 1) ? 0 : ERR_OUT_OF_RANGE; });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxStopEmg(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, nullptr, DspCommandOf(DF_NETIO_PM_SX_STOP_EMG), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmSxIsDone(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    const NTSTATUS placed = _pmCheckChannel(rq, nullptr);
    if (placed != STATUS_SUCCESS) return placed;
    if (rq.IsNull(3)) return rq.Refuse(ERR_NULL_POINTER);
    const LONG channel = rq.Int(2);
    // Channel 0 reads the first half; any other channel the second, and a negative one the node's
    // first block, so the read stays within the node's pair of flags and its own data.
    const ULONG half = channel == 0 ? 0 : 1;
    const USHORT head = _pmHeadWord(rq.Int(1), channel < 0 ? 0 : channel);
    const ULONG nibble = (head >> pm::kNibbleShift[half]) & 0xF;
    const ULONG node = rq.Uint(1);
    const LONG done = nibble == 0 && _ChannelMark(node, half) == 0 ? 1 : 0;
    return rq.Out(3, &done, sizeof(done));
}
