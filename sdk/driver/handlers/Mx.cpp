// Multi-axis motion handlers: relative and absolute moves of an axis mask (also replayed as listed
// items), velocity moves, stops and the done query.
#include "KavrinDevice.h"

namespace {

// Upper bound on the value count a move may carry. A larger count from slot 1 is refused before
// anything is read, so values[] is never overrun.
constexpr unsigned kMaxValues = 32;

// The DSP receives this block byte for byte: count, mask, up to 32 values, then the sequence id, 4
// + 4 + 128 + 4 = 140 bytes, as the static_assert fixes.
struct MxMoveBlock {
    ULONG count;
    ULONG mask;
    LONG values[kMaxValues];
    ULONG seqId;
};
static_assert(sizeof(MxMoveBlock) == 140);

// Slots: 1 count, 2 mask, then one value per slot; a replayed item carries the address of its values
// in slot 3 and its sequence id in slot 4.
NTSTATUS MxMove(KavrinDevice& device, PIRP irp, Request& rq, int command, const char* handler)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    // Zeroed so that unused value slots, and the seqId of a direct call, go out as zero.
    MxMoveBlock block = {};
    block.count = rq.Uint(1);
    block.mask = rq.Uint(2);
    if (block.count > kMaxValues) return rq.Refuse(ERR_OUT_OF_RANGE);
    // A replayed item copies its values from the buffer addressed in slot 3 and skips the idle
    // check on the mask.
    if (rq.Replay()) {
        if (rq.Missing(4)) return rq.RefuseShort();
        block.seqId = rq.Uint(4);
        if (block.count) {
            // The count check above keeps this copy to at most 128 bytes.
            const NTSTATUS copied = rq.In(3, block.values, block.count * sizeof(LONG));
            if (!NT_SUCCESS(copied)) return copied;
        }
    } else {
        // With count n the values fill slots 3 to 2 + n; for example, count 3 needs slot 5. A
        // count of zero needs nothing past slot 2.
        if (block.count && rq.Missing(2 + block.count)) return rq.RefuseShort();
        for (ULONG i = 0; i < block.count; ++i) block.values[i] = rq.Int(3 + i);
        // Only direct calls require the masked axes to be idle. Any other status ends the move
        // before the DSP hears of it.
        const NTSTATUS idle = device._CheckMaskIdle(handler, block.mask);
        if (idle != STATUS_SUCCESS) return idle;
    }
    // The whole 140-byte block is sent whatever the count.
    return device.ProcessCommandToDSP(irp, command, &block, sizeof(block));
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiMxMoveStart(PIRP irp, Request& rq)
{
    return MxMove(*this, irp, rq, DspCommandOf(DF_MX_MOVE), "KavrinDevice::WDMKVR_ApiMxMoveStart");
}

NTSTATUS KavrinDevice::WDMKVR_ApiMxMoveToStart(PIRP irp, Request& rq)
{
    return MxMove(*this, irp, rq, DspCommandOf(DF_MX_MOVE_TO), "KavrinDevice::WDMKVR_ApiMxMoveToStart");
}

NTSTATUS KavrinDevice::WDMKVR_ApiMxVMoveStart(PIRP irp, Request& rq)
{
    // Slot 2 is the axis mask checked for idle. Slots up to 3 are forwarded unchanged.
    if (rq.Missing(3)) return rq.RefuseShort();
    const NTSTATUS idle = _CheckMaskIdle("KavrinDevice::WDMKVR_ApiMxVMoveStart", rq.Uint(2));
    if (idle != STATUS_SUCCESS) return idle;
    return _SendSlots(irp, rq, DspCommandOf(DF_MX_VMOVE_START), 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiMxStop(PIRP irp, Request& rq)
{
    // Both stops forward slots up to 2 with no idle check.
    return _SendSlots(irp, rq, DspCommandOf(DF_MX_STOP), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiMxStopEmg(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_MX_STOP_EMG), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiMxIsDone(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    if (rq.IsNull(3)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG mask = rq.Uint(2);
    // Starts at 1 and drops to 0 when any masked servo axis has a non-zero motion state. For
    // example, mask 0b101 with axis 0 moving answers 0. Masked non-servo slaves do not affect it,
    // and mask bits at or above kNodeCount are never looked at.
    LONG done = 1;
    for (ULONG axis = 0; axis < kNodeCount; ++axis) {
        if (!(mask & (1u << axis))) continue;
        const SHORT type = _SlaveType(axis);
        // One masked axis with no slave refuses the whole query, and nothing is written.
        if (type == kSlaveNone) return rq.Refuse(ERR_NO_NODE);
        if (type == kSlaveServo && _AxisMotionState(axis) != 0) done = 0;
    }
    return rq.Out(3, &done, sizeof(done));
}
