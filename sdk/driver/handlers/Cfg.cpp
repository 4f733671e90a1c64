// Axis configuration handlers. The motion-I/O properties and the speed pattern of each axis are kept
// by the driver as they were last sent, so their getters answer without the DSP.
#include "KavrinDevice.h"

namespace {

// Word 0 of a property row holds properties 0-5 as bits 0-5, property 6 in bits 6-7 and property 10
// in bit 8; properties 7-9 are words 1-3.
constexpr ULONG kPropertyCount = 11;
// Property 6 is kept in two bits, shifted left by 6.
constexpr ULONG kTwoBitProperty = 6;
constexpr ULONG kTwoBitMask = 0xC0;
constexpr ULONG kLastProperty = 10;
constexpr ULONG kLastPropertyBit = 0x100;

// The caller keeps the property below 11. For example, property 6 with value 5 stores 5 & 3 = 1 as
// 0x40, and property 8 goes to row[2].
void StoreMioProperty(int (&row)[4], ULONG property, LONG value)
{
    ULONG flags = static_cast<ULONG>(row[0]);
    if (property <= 5) {
        flags = (flags & ~(1u << property)) | ((static_cast<ULONG>(value) & 1) << property);
    } else if (property == kTwoBitProperty) {
        flags = (flags & ~kTwoBitMask) | ((static_cast<ULONG>(value) & 3) << 6);
    } else if (property == kLastProperty) {
        flags = (flags & ~kLastPropertyBit) | ((static_cast<ULONG>(value) & 1) << 8);
    } else {
        row[property - 6] = value;
    }
    row[0] = static_cast<int>(flags);
}

LONG MioProperty(const int (&row)[4], ULONG property)
{
    const ULONG flags = static_cast<ULONG>(row[0]);
    if (property <= 5) return static_cast<LONG>((flags >> property) & 1);
    if (property == kTwoBitProperty) return static_cast<LONG>((flags & kTwoBitMask) >> 6);
    if (property == kLastProperty) return static_cast<LONG>((flags & kLastPropertyBit) >> 8);
    // A property of 11 or more reads as 0.
    if (property < kPropertyCount) return row[property - 6];
    return 0;
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiCfgSetMioProperty(PIRP irp, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    const ULONG axis = rq.Uint(1);
    const ULONG property = rq.Uint(2);
    const LONG value = rq.Int(3);
    // An axis or property out of range is not stored, but it is still sent to the DSP.
    if (axis < kNodeCount && property < kPropertyCount) StoreMioProperty(m_MioProperty[axis], property, value);
    // The value is sent as given, not masked to its bit width.
    const ULONG block[3] = {axis, property, static_cast<ULONG>(value)};
    return ProcessCommandToDSP(irp, DspCommandOf(DF_CFG_SET_MIOPROPERTY), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiCfgGetMioProperty(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    if (rq.IsNull(3)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    const ULONG property = rq.Uint(2);
    // An axis out of range answers success and writes nothing.
    if (axis >= kNodeCount) return STATUS_SUCCESS;
    LONG value;
    {
        kit::SpinLockGuard hold(m_DispatchLock);  // the setter's lock
        value = MioProperty(m_MioProperty[axis], property);
    }
    return rq.Out(3, &value, sizeof(value));
}

NTSTATUS KavrinDevice::WDMKVR_ApiCfgSetSpeedPattern(PIRP irp, Request& rq)
{
    if (rq.Missing(7)) return rq.RefuseShort();
    const ULONG axis = rq.Uint(1);
    // Slots 2–7 go into the pattern's fields in the order of TSpeedPattern's declaration.
    const TSpeedPattern pattern = {rq.Int(2), rq.Int(3), rq.Int(4), rq.Int(5), rq.Int(6), rq.Int(7)};
    // The pattern is stored only for an axis in range, but it is sent in every case.
    if (axis < kNodeCount) m_SpeedPattern[axis] = pattern;
    // The DSP takes the rates before the working speed.
    const LONG block[7] = {static_cast<LONG>(axis), pattern.nMode,  pattern.nAcc, pattern.nDec,
                           pattern.nWorking,        pattern.nStart, pattern.nEnd};
    return ProcessCommandToDSP(irp, DspCommandOf(DF_CFG_SET_SPEEDPATTERN), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiCfgGetSpeedPattern(PIRP, Request& rq)
{
    if (rq.Missing(7)) return rq.RefuseShort();
    // All six pointers are checked before any value is written.
    for (unsigned slot = 2; slot <= 7; ++slot) {
        if (rq.IsNull(slot)) return rq.Refuse(ERR_NULL_POINTER);
    }
    const ULONG axis = rq.Uint(1);
    if (axis >= kNodeCount) return STATUS_SUCCESS;
    // One copy of the row under the setter's lock, so that the six words come from one moment.
    TSpeedPattern p;
    {
        kit::SpinLockGuard hold(m_DispatchLock);
        p = m_SpeedPattern[axis];
    }
    // The getter gives slots 2–7 as mode, working speed, acceleration, deceleration, start and end
    // speed.
    const LONG values[6] = {p.nMode, p.nWorking, p.nAcc, p.nDec, p.nStart, p.nEnd};
    for (unsigned i = 0; i < 6; ++i) {
        // The loop stops at the first failed write; slots before it have already been written.
        const NTSTATUS written = rq.Out(2 + i, &values[i], sizeof(values[i]));
        if (!NT_SUCCESS(written)) return written;
    }
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiCfgSetSoftLimit(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_CFG_SET_SOFTLIMIT), 4);
}

// Unlike the motion-I/O and speed-pattern getters, this getter and the other getters below are
// answered by the DSP, because the driver keeps no copy of these values.
NTSTATUS KavrinDevice::WDMKVR_ApiCfgGetSoftLimit(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_CFG_GET_SOFTLIMIT), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiCfgSetSvonDevRange(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_CFG_SET_SVON_DEV_RANGE), 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiCfgGetSvonDevRange(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_CFG_GET_SVON_DEV_RANGE), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiCfgSetVelCorrRatio(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_CFG_SET_VEL_CORR_RATIO), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiCfgGetVelCorrRatio(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_CFG_GET_VEL_CORR_RATIO), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiCfgSetRingCntr(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_CFG_SET_RING_CNTR), 4);
}

NTSTATUS KavrinDevice::WDMKVR_ApiCfgGetRingCntr(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_CFG_GET_RING_CNTR), 1);
}
