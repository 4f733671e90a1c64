// Absolute encoder, control mode and torque-limit switch of a servo axis, which the DSP keeps, and
// the amplifier's alarm code, encoder resolution, load and revolution monitors.
#include "KavrinDevice.h"

#include "HwRegs.h"

namespace {

// Offsets in a servo node's real-time data.
constexpr ULONG kAlarmCode = 30;

// The monitors lie in the node's second area, one real-time area further on.
constexpr ULONG kLoadMonitors[] = {0, 2, 4};
// The two revolution monitors are LONGs in bytes 8 to 15 of the monitor area.
constexpr ULONG kRevMonitors = 8;
// Sixteen bytes cover the load bytes at 0, 2 and 4 and both revolution words.
constexpr ULONG kMonitorBytes = 16;

// The monitor words of a node of the table; zeros where they would not fit the area.
void ReadMonitors(KavrinDevice& device, ULONG node, UCHAR (&monitors)[kMonitorBytes])
{
    // Zeroed first, so a skipped read reports zeros and not stack contents.
    RtlZeroMemory(monitors, sizeof(monitors));
    // The node's offset comes from the node table filled when the network publishes its nodes.
    const ULONG start = device._NodeInfo(node).DPRAMoffset;
    // Example: a start 8 bytes below REALTIME_MAX would overrun, so every monitor reads as 0.
    if (start + kMonitorBytes > Data::REALTIME_MAX) return;
    device.m_pDpram->ReadStatusData(Data::NODE_AREA2 + start, kMonitorBytes, monitors);
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiGnSetABSMode(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_ABS_MODE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetABSMode(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_GET_ABS_MODE), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnABSUpdate(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_ABS_UPDATE), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnSetABSHome(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_ABS_HOME), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnSetControlMode(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_CONTROL_MODE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetControlMode(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_GET_CONTROL_MODE), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnSetPositionTorqueMode(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_SET_POSITION_TORQUE_MODE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetPositionTorqueMode(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_GET_POSITION_TORQUE_MODE), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetEncResolution(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_GN_GET_ENC_RESOLUTION), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetAlarmCode(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    // Non-servo nodes succeed without writing slot 2.
    if (_SlaveType(axis) != kSlaveServo) return STATUS_SUCCESS;
    USHORT word = 0;
    // A 16-bit read at offset 30 of which only the low byte counts: 0x1234 reports 52.
    _ReadNodeData(axis, kAlarmCode, sizeof(word), &word);
    const LONG code = word & 0xFF;
    DbgPrint("AlmCode = %d\n", code);
    return rq.Out(2, &code, sizeof(code));
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetServoLoad(PIRP, Request& rq)
{
    // Every load output must be non-null; none is written if any is null.
    if (rq.Missing(4)) return rq.RefuseShort();
    for (unsigned slot = 2; slot <= 4; ++slot)
        if (rq.IsNull(slot)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    // An axis beyond the table succeeds with the outputs untouched.
    if (axis >= kNodeCount) return STATUS_SUCCESS;
    UCHAR monitors[kMonitorBytes];
    ReadMonitors(*this, axis, monitors);
    for (unsigned i = 0; i < 3; ++i) {
        // Each load is one byte widened to LONG, so it ranges from 0 to 255.
        const LONG load = monitors[kLoadMonitors[i]];
        const NTSTATUS written = rq.Out(2 + i, &load, sizeof(load));
        // The first failing write stops the loop; earlier outputs stay written.
        if (written != STATUS_SUCCESS) return written;
    }
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiGnGetServoRev(PIRP, Request& rq)
{
    // Slot 3 must exist, but either revolution output may be null and is then skipped.
    if (rq.Missing(3)) return rq.RefuseShort();
    const ULONG axis = rq.Uint(1);
    if (axis >= kNodeCount) return STATUS_SUCCESS;
    UCHAR monitors[kMonitorBytes];
    ReadMonitors(*this, axis, monitors);
    LONG rev[2];
    // Copied byte-wise out of the UCHAR buffer, so its alignment does not matter.
    RtlCopyMemory(rev, monitors + kRevMonitors, sizeof(rev));
    for (unsigned i = 0; i < 2; ++i) {
        if (rq.IsNull(2 + i)) continue;
        const NTSTATUS written = rq.Out(2 + i, &rev[i], sizeof(rev[i]));
        if (written != STATUS_SUCCESS) return written;
    }
    return STATUS_SUCCESS;
}
