// Interpolation handlers: binding axes to a map, the map's vector speed pattern, line, arc, helical
// and spline starts (lines and arcs also replayed as listed items), the stops and the done query.
#include "KavrinDevice.h"

namespace {

constexpr unsigned kLineValues = 32;
constexpr unsigned kSplinePoints = 20;
constexpr unsigned kPatternValues = 7;

// The speed-pattern table keeps selector, mode, working, acc, dec, initial, end; requests carry
// selector, mode, initial, end, working, acc, dec. Stored index of each request value:
constexpr unsigned kStoredOfSlot[kPatternValues] = {0, 1, 5, 6, 2, 3, 4};

struct LineBlock {
    ULONG map;
    LONG values[kLineValues];
    ULONG seqId;
};
static_assert(sizeof(LineBlock) == 136);

struct Point {
    LONG x;
    LONG y;
};

struct Arc3PBlock {
    ULONG map;
    Point second;
    Point third;
    LONG endAngle;
    ULONG seqId;
};
static_assert(sizeof(Arc3PBlock) == 28);

struct SplineBlock {
    ULONG map;
    Point points[kSplinePoints];
    ULONG count;
    LONG value;
};
static_assert(sizeof(SplineBlock) == 172);

// Every axis of the map is checked, unless a replayed item is being handed over.
NTSTATUS CheckMapIdle(KavrinDevice& device, const Request& rq, const char* handler, ULONG map)
{
    if (rq.Replay()) return STATUS_SUCCESS;
    return device._CheckMaskIdle(handler, device.m_IxMapMask[map]);
}

// Slots: 1 map, 2 to 33 one value per axis slot; a replayed item carries the address of its values
// in slot 2 and its sequence id in slot 3.
NTSTATUS LineStart(KavrinDevice& device, PIRP irp, Request& rq, int command, const char* handler)
{
    if (rq.Missing(rq.Replay() ? 3 : 1 + kLineValues)) return rq.RefuseShort();
    LineBlock block = {};
    block.map = rq.Uint(1);
    if (block.map >= kIxMapCount) return rq.Refuse(ERR_OUT_OF_RANGE);
    if (rq.Replay()) {
        const NTSTATUS copied = rq.In(2, block.values, sizeof(block.values));
        if (!NT_SUCCESS(copied)) return copied;
        block.seqId = rq.Uint(3);
    } else {
        for (unsigned i = 0; i < kLineValues; ++i) block.values[i] = rq.Int(2 + i);
    }
    const NTSTATUS idle = CheckMapIdle(device, rq, handler, block.map);
    if (idle != STATUS_SUCCESS) return idle;
    return device.ProcessCommandToDSP(irp, command, &block, sizeof(block));
}

// Slots: 1 map, then values; a replayed item adds its sequence id after them.
NTSTATUS ArcStart(KavrinDevice& device, PIRP irp, Request& rq, int command, const char* handler, unsigned values)
{
    constexpr unsigned kMaxWords = 7;
    if (rq.Missing(rq.Replay() ? 2 + values : 1 + values)) return rq.RefuseShort();
    ULONG block[kMaxWords] = {};
    block[0] = rq.Uint(1);
    if (block[0] >= kIxMapCount) return rq.Refuse(ERR_OUT_OF_RANGE);
    for (unsigned i = 1; i <= values; ++i) block[i] = rq.Uint(1 + i);
    if (rq.Replay()) block[values + 1] = rq.Uint(2 + values);
    const NTSTATUS idle = CheckMapIdle(device, rq, handler, block[0]);
    if (idle != STATUS_SUCCESS) return idle;
    return device.ProcessCommandToDSP(irp, command, block, (values + 2) * sizeof(ULONG));
}

// Slots: 1 map, 2 and 3 the addresses of the second and third point, 4 the end angle; a replayed
// item adds its sequence id in slot 5.
NTSTATUS Arc3PStart(KavrinDevice& device, PIRP irp, Request& rq, int command, const char* handler, bool tracePoints)
{
    if (rq.Missing(rq.Replay() ? 5 : 4)) return rq.RefuseShort();
    Arc3PBlock block = {};
    block.map = rq.Uint(1);
    if (block.map >= kIxMapCount) return rq.Refuse(ERR_OUT_OF_RANGE);
    block.endAngle = rq.Int(4);
    if (rq.Replay()) block.seqId = rq.Uint(5);
    NTSTATUS copied = rq.In(2, &block.second, sizeof(block.second));
    if (NT_SUCCESS(copied)) copied = rq.In(3, &block.third, sizeof(block.third));
    if (!NT_SUCCESS(copied)) return copied;
    const NTSTATUS idle = CheckMapIdle(device, rq, handler, block.map);
    if (idle != STATUS_SUCCESS) return idle;
    if (tracePoints) {
        DbgPrint("P2X = [%d], P2Y = [%d], P3X = [%d], P3Y = [%d]", block.second.x, block.second.y, block.third.x,
                 block.third.y);
    }
    return device.ProcessCommandToDSP(irp, command, &block, sizeof(block));
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiIxMapAxes(PIRP irp, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    const ULONG block[3] = {rq.Uint(1), rq.Uint(2), rq.Uint(3)};
    if (block[0] >= kIxMapCount) return rq.Refuse(ERR_OUT_OF_RANGE);
    DbgPrint("MapAxes : MapIndex=0x%x, MapMask=0x%x", block[0], block[1]);
    // Kept even when the DSP refuses the binding.
    m_IxMapMask[block[0]] = block[1];
    return ProcessCommandToDSP(irp, DspCommandOf(DF_IX_MAP_AXES), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiIxUnMapAxes(PIRP irp, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    const ULONG map = rq.Uint(1);
    if (map >= kIxMapCount) return rq.Refuse(ERR_OUT_OF_RANGE);
    m_IxMapMask[map] = 0;
    return ProcessCommandToDSP(irp, DspCommandOf(DF_IX_UNMAP_AXES), &map, sizeof(map));
}

NTSTATUS KavrinDevice::WDMKVR_ApiIxSetSpeedPattern(PIRP irp, Request& rq)
{
    if (rq.Missing(1 + kPatternValues)) return rq.RefuseShort();
    // A map beyond the table is still sent; only the driver's copy is skipped.
    const ULONG map = rq.Uint(1);
    if (map < kIxMapCount) {
        for (unsigned i = 0; i < kPatternValues; ++i) m_IxSpeedPattern[map][kStoredOfSlot[i]] = rq.Int(2 + i);
    }
    return _SendSlots(irp, rq, DspCommandOf(DF_IX_SET_SPEEDPATTERN), 1 + kPatternValues);
}

NTSTATUS KavrinDevice::WDMKVR_ApiIxGetSpeedPattern(PIRP, Request& rq)
{
    if (rq.Missing(1 + kPatternValues)) return rq.RefuseShort();
    const ULONG map = rq.Uint(1);
    if (map >= kIxMapCount) return STATUS_SUCCESS;
    for (unsigned i = 0; i < kPatternValues; ++i) {
        if (rq.IsNull(2 + i)) return rq.Refuse(ERR_NULL_POINTER);
    }
    // Copied under the setter's lock; the caller's memory is written after it.
    LONG values[kPatternValues];
    {
        kit::SpinLockGuard hold(m_DispatchLock);
        for (unsigned i = 0; i < kPatternValues; ++i) values[i] = m_IxSpeedPattern[map][kStoredOfSlot[i]];
    }
    for (unsigned i = 0; i < kPatternValues; ++i) {
        const NTSTATUS written = rq.Out(2 + i, &values[i], sizeof(values[i]));
        if (!NT_SUCCESS(written)) return written;
    }
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiIxLineStart(PIRP irp, Request& rq)
{
    return LineStart(*this, irp, rq, DspCommandOf(DF_IX_LINE_START), "KavrinDevice::WDMKVR_ApiIxLineStart");
}

NTSTATUS KavrinDevice::WDMKVR_ApiIxLineToStart(PIRP irp, Request& rq)
{
    return LineStart(*this, irp, rq, DspCommandOf(DF_IX_LINE_TO_START), "KavrinDevice::WDMKVR_ApiIxLineToStart");
}

NTSTATUS KavrinDevice::WDMKVR_ApiIxArcAStart(PIRP irp, Request& rq)
{
    return ArcStart(*this, irp, rq, DspCommandOf(DF_IX_ARCA_START), "KavrinDevice::WDMKVR_ApiIxArcAStart", 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiIxArcAToStart(PIRP irp, Request& rq)
{
    return ArcStart(*this, irp, rq, DspCommandOf(DF_IX_ARCA_TO_START), "KavrinDevice::WDMKVR_ApiIxArcAToStart", 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiIxArcPStart(PIRP irp, Request& rq)
{
    return ArcStart(*this, irp, rq, DspCommandOf(DF_IX_ARCP_START), "KavrinDevice::WDMKVR_ApiIxArcPStart", 5);
}

NTSTATUS KavrinDevice::WDMKVR_ApiIxArcPToStart(PIRP irp, Request& rq)
{
    return ArcStart(*this, irp, rq, DspCommandOf(DF_IX_ARCP_TO_START), "KavrinDevice::WDMKVR_ApiIxArcPToStart", 5);
}

NTSTATUS KavrinDevice::WDMKVR_ApiIxArc3PStart(PIRP irp, Request& rq)
{
    return Arc3PStart(*this, irp, rq, DspCommandOf(DF_IX_ARC3P_START), "KavrinDevice::WDMKVR_ApiIxArc3PStart", true);
}

NTSTATUS KavrinDevice::WDMKVR_ApiIxArc3PToStart(PIRP irp, Request& rq)
{
    return Arc3PStart(*this, irp, rq, DspCommandOf(DF_IX_ARC3P_TO_START), "KavrinDevice::WDMKVR_ApiIxArc3PToStart",
                      false);
}

// The helical-once control code's record: slot 0 the map, slots 1 to 4 the values.
NTSTATUS KavrinDevice::WDMKVR_ApiIxHelonce(PIRP irp, Request& rq)
{
    if (rq.Missing(4)) return rq.RefuseShort();
    const ULONG block[5] = {rq.Uint(0), rq.Uint(1), rq.Uint(2), rq.Uint(3), rq.Uint(4)};
    if (block[0] >= kIxMapCount) return rq.Refuse(ERR_OUT_OF_RANGE);
    const NTSTATUS idle = _CheckMaskIdle("KavrinDevice::WDMKVR_ApiIxHelonce", m_IxMapMask[block[0]]);
    if (idle != STATUS_SUCCESS) return idle;
    return ProcessCommandToDSP(irp, DspCommandOf(DF_IX_HELONCE), block, sizeof(block));
}

// Slots: 1 map, 2 the address of the points (x, y pairs), 3 their count, 4 a value for the DSP.
NTSTATUS KavrinDevice::WDMKVR_ApiIxSpline(PIRP irp, Request& rq)
{
    if (rq.Missing(4)) return rq.RefuseShort();
    SplineBlock block = {};
    block.map = rq.Uint(1);
    block.count = rq.Uint(3);
    block.value = rq.Int(4);
    if (block.map >= kIxMapCount || block.count > kSplinePoints) return rq.Refuse(ERR_OUT_OF_RANGE);
    if (block.count) {
        const NTSTATUS copied = rq.In(2, block.points, block.count * sizeof(Point));
        if (!NT_SUCCESS(copied)) return copied;
    }
    const NTSTATUS idle = _CheckMaskIdle("KavrinDevice::WDMKVR_ApiIxSpline", m_IxMapMask[block.map]);
    if (idle != STATUS_SUCCESS) return idle;
    return ProcessCommandToDSP(irp, DspCommandOf(DF_IX_SPLINE), &block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiIxStop(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_IX_STOP), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiIxStopEmg(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_IX_STOP_EMG), 1);
}

// Finished when the DSP reports the map at rest and no axis of it still carries a fresh start mark.
NTSTATUS KavrinDevice::WDMKVR_ApiIxIsDone(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG map = rq.Uint(1);
    if (map >= kIxMapCount) return rq.Refuse(ERR_OUT_OF_RANGE);
    LONG done = _IxMapState(map) == 0 ? 1 : 0;
    ULONG mask;
    {
        kit::SpinLockGuard hold(m_DispatchLock);  // the mapping's lock
        mask = m_IxMapMask[map];
    }
    for (ULONG axis = 0; done && axis < kNodeCount; ++axis) {
        if ((mask & (1u << axis)) && _AxisMark(axis) != 0) done = 0;
    }
    return rq.Out(2, &done, sizeof(done));
}
