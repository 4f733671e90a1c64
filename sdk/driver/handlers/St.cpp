// Status handlers: counters, speeds, torque, motion state, MIO status and last errors from the
// real-time status area; counters, encoder values, torque and limits set through the DSP.
#include "KavrinDevice.h"

#include "HwRegs.h"

namespace {

// A servo node's real-time data.
constexpr ULONG kStatusWord = 0;
// Byte offsets into a servo node's real-time data. Offsets 24 to 44 are not read in this file.
constexpr ULONG kMotionWord = 4;
constexpr ULONG kCounter0 = 8;
constexpr ULONG kCounter1 = 12;
constexpr ULONG kSpeed0 = 16;
constexpr ULONG kSpeed1 = 20;
constexpr ULONG kOneRevPos = 48;
constexpr ULONG kMultiRevCnt = 52;

// Fields of the motion word.
constexpr LONG Torque(ULONG motion) { return static_cast<LONG>(motion << 20) >> 20; }
// The mode is bits 17-20 of the motion word, giving 0-15. For example, motion 0x00060000 gives
// (0x60000 >> 17) & 0xF = 3.
constexpr LONG MotionMode(ULONG motion) { return static_cast<LONG>((motion >> 17) & 0xF); }
// Bits 21-28 are read as a signed byte, so codes run from -128 to 127. All ones in those bits
// (0x1FE00000) gives -1.
constexpr LONG LastError(ULONG motion) { return static_cast<LONG>(static_cast<CHAR>((motion >> 21) & 0xFF)); }

// The board-level block: map last errors from 16.
constexpr ULONG kMapLastErrors = 16;

// Slots: 1 axis, 2 the result, written only for a servo node. value(axis) reads the node's data.
template <class Value>
NTSTATUS AnswerServo(const KavrinDevice& device, Request& rq, Value value)
{
    // Both slots are checked before the axis is read. A null result slot is refused, not skipped.
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    // A node that is not a servo ends with success, and slot 2 is left as it was.
    if (device._SlaveType(axis) != kSlaveServo) return STATUS_SUCCESS;
    const LONG result = value(axis);
    return rq.Out(2, &result, sizeof(result));
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiStSetCount(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_ST_SET_COUNT), 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiStGetCount(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    if (rq.IsNull(3)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    const ULONG source = rq.Uint(2);
    if (_SlaveType(axis) != kSlaveServo) return STATUS_SUCCESS;
    LONG count = 0;
    // Sources 0 and 1 read the counters at offsets 8 and 12. Source 2 subtracts as unsigned before
    // the cast, so counter0 5 and counter1 3 give 0xFFFFFFFE, read as -2. Any other source answers
    // 0 instead of being refused.
    switch (source) {
    case 0: count = static_cast<LONG>(_ReadNodeWord(axis, kCounter0)); break;
    case 1: count = static_cast<LONG>(_ReadNodeWord(axis, kCounter1)); break;
    case 2: {
        const ULONG first = _ReadNodeWord(axis, kCounter0);
        count = static_cast<LONG>(_ReadNodeWord(axis, kCounter1) - first);
        break;
    }
    default: break;
    }
    return rq.Out(3, &count, sizeof(count));
}

NTSTATUS KavrinDevice::WDMKVR_ApiStGetSpeed(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    if (rq.IsNull(3)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    const ULONG source = rq.Uint(2);
    if (_SlaveType(axis) != kSlaveServo) return STATUS_SUCCESS;
    LONG speed = 0;
    // Only sources 0 and 1 are read. Any other source writes 0.
    if (source == 0) speed = static_cast<LONG>(_ReadNodeWord(axis, kSpeed0));
    if (source == 1) speed = static_cast<LONG>(_ReadNodeWord(axis, kSpeed1));
    return rq.Out(3, &speed, sizeof(speed));
}

NTSTATUS KavrinDevice::WDMKVR_ApiStGetTorque(PIRP, Request& rq)
{
    // Torque sign-extends bits 0-11 of the motion word: 0x7FF gives 2047 and 0x800 gives -2048.
    return AnswerServo(*this, rq, [this](ULONG axis) { return Torque(_ReadNodeWord(axis, kMotionWord)); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiStSxReadMotionState(PIRP, Request& rq)
{
    return AnswerServo(*this, rq, [this](ULONG axis) { return _AxisMotionState(axis); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiStIxReadMotionState(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG map = rq.Uint(1);
    // A map number at or beyond kIxMapCount returns success without writing slot 2.
    // StIxGetLastError writes 0 in that case.
    if (map >= kIxMapCount) return STATUS_SUCCESS;
    const LONG state = _IxMapState(map);
    return rq.Out(2, &state, sizeof(state));
}

NTSTATUS KavrinDevice::WDMKVR_ApiStReadMioStatuses(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    // Any status other than success from _CheckServoInService is returned as it is, and the status
    // word is not read.
    const NTSTATUS checked = _CheckServoInService(rq, axis, 2);
    if (checked != STATUS_SUCCESS) return checked;
    const ULONG status = _ReadNodeWord(axis, kStatusWord);
    return rq.Out(2, &status, sizeof(status));
}

NTSTATUS KavrinDevice::WDMKVR_ApiStGetMotionMode(PIRP, Request& rq)
{
    return AnswerServo(*this, rq, [this](ULONG axis) { return MotionMode(_ReadNodeWord(axis, kMotionWord)); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiStSxGetLastError(PIRP, Request& rq)
{
    return AnswerServo(*this, rq, [this](ULONG axis) { return LastError(_ReadNodeWord(axis, kMotionWord)); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiStIxGetLastError(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG map = rq.Uint(1);
    LONG error = 0;
    if (map < kIxMapCount) {
        UCHAR block[Data::STATUS_BLOCK_SIZE];
        // The whole status block is copied from offset 0, and only one byte of it is used.
        m_pDpram->ReadStatusData(0, sizeof(block), block);
        // The map's byte sits at 16 + map (map 3 reads byte 19). It is sign-extended, so 0xFF
        // gives -1.
        error = static_cast<CHAR>(block[kMapLastErrors + map]);
    }
    return rq.Out(2, &error, sizeof(error));
}

NTSTATUS KavrinDevice::WDMKVR_ApiStSetMultiRevCnt(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_ST_SET_MULTI_REV_CNT), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiStGetMultiRevCnt(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    // A status other than success from _CheckServoNode ends the call before the node's data is
    // read.
    const NTSTATUS checked = _CheckServoNode(rq, axis);
    if (checked != STATUS_SUCCESS) return checked;
    SHORT raw = 0;
    // Only two bytes at offset 52 are read, as a signed SHORT, and then widened. Raw 0xFFFF gives
    // -1, so counts span -32768 to 32767.
    _ReadNodeData(axis, kMultiRevCnt, sizeof(raw), &raw);
    const LONG count = raw;
    return rq.Out(2, &count, sizeof(count));
}

NTSTATUS KavrinDevice::WDMKVR_ApiStSetOneRevPos(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_ST_SET_ONE_REV_POS), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiStGetOneRevPos(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG axis = rq.Uint(1);
    const NTSTATUS checked = _CheckServoNode(rq, axis);
    if (checked != STATUS_SUCCESS) return checked;
    // The one-revolution position is written back as the unsigned word it was read as, with no
    // sign handling.
    const ULONG position = _ReadNodeWord(axis, kOneRevPos);
    return rq.Out(2, &position, sizeof(position));
}

NTSTATUS KavrinDevice::WDMKVR_ApiStSetTorque(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_ST_SET_TORQUE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiStSetTorqueVelLimit(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_ST_SET_TORQUEVELLIMIT), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiStGetTorqueVelLimit(PIRP irp, Request& rq)
{
    // Unlike the readers above, this getter reads nothing from the status area. Its one slot is
    // sent to the DSP.
    return _SendSlots(irp, rq, DspCommandOf(DF_ST_GET_TORQUEVELLIMIT), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiStSetTorqueLimit(PIRP irp, Request& rq)
{
    // The setter sends three slots and the getter sends two.
    return _SendSlots(irp, rq, DspCommandOf(DF_ST_SET_TORQUE_LIMIT), 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiStGetTorqueLimit(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_ST_GET_TORQUE_LIMIT), 2);
}
