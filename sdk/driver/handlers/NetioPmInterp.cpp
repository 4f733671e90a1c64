// Interpolation of the channels of one pulse-output node. The board keeps the maps (a node and a map
// number name one): the driver checks only the map number's range and passes the slots unchanged.
#include "handlers/NetioPmFrame.h"

using pm::InRange;
using pm::SendNodeSlots;

namespace {

// Upper bound for the map number in slot 2, which is the only value every handler in this file
// checks before SendNodeSlots sends the slots.
constexpr LONG kLastMap = 17;

// The map number (slot 2) first, then the request's own values.
template <class Check>
NTSTATUS SendMapSlots(KavrinDevice& device, PIRP irp, Request& rq, int command, unsigned last, Check check)
{
    // Wraps the caller's check in the one SendNodeSlots runs. The map number is tested first, and
    // the handler's own check runs only when that passes, so a request with both a bad map and a
    // bad setting is refused with ERR_PM_MAP_RANGE.
    return SendNodeSlots(device, irp, rq, command, last, [&] {
        return InRange(rq.Int(2), 0, kLastMap) ? check() : LONG{ERR_PM_MAP_RANGE};
    });
}

// Overload for requests whose later slots the driver does not inspect: the check always answers 0,
// so only the node and the map number can refuse them.
NTSTATUS SendMapSlots(KavrinDevice& device, PIRP irp, Request& rq, int command, unsigned last)
{
    return SendMapSlots(device, irp, rq, command, last, [] { return LONG{0}; });
}

// Turns a range test into the check convention used here: 0 accepts, and a nonzero error word
// refuses the request with that word.
LONG SettingRefused(LONG value, LONG high)
{
    return InRange(value, 0, high) ? 0 : ERR_OUT_OF_RANGE;
}

}  // namespace

// A value above 3 in slot 3 is refused with ERR_NO_CHANNEL rather than ERR_OUT_OF_RANGE.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxMapAxes(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_MAP_AXES), 3,
                        [&] { return rq.Int(3) > 3 ? LONG{ERR_NO_CHANNEL} : LONG{0}; });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxUnMapAxes(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_UNMAP_AXES), 2);
}

// Slots 3 and 4 are each bounded by 0 and 2; when both are out of range the refusal carries slot
// 3's word, because the first test returns early.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxSetVelCorrMode(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_SET_VEL_CORR_MODE), 4, [&] {
        if (const LONG refused = SettingRefused(rq.Int(3), 2); refused != 0) return refused;
        return SettingRefused(rq.Int(4), 2);
    });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxGetVelCorrMode(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_GET_VEL_CORR_MODE), 2);
}

// Slots: selector, pattern mode, working speed, acceleration, deceleration.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxSetSpeedPattern(PIRP irp, Request& rq)
{
    // Order of refusal is selector (slot 3, bound 1), pattern mode (slot 4, bound 2), then the
    // three rates together. A rate of 0 passes, so speeds 1000, 0, 500 are sent while an
    // acceleration of -1 is refused with ERR_OUT_OF_RANGE.
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_SET_SPEED_PATTERN), 7, [&] {
        if (const LONG refused = SettingRefused(rq.Int(3), 1); refused != 0) return refused;
        if (const LONG refused = SettingRefused(rq.Int(4), 2); refused != 0) return refused;
        const bool negative = rq.Int(5) < 0 || rq.Int(6) < 0 || rq.Int(7) < 0;
        return negative ? LONG{ERR_OUT_OF_RANGE} : LONG{0};
    });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxGetSpeedPattern(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_GET_SPEED_PATTERN), 2);
}

// Slots 3 and 4 are sent as given; only the node and the map number are checked.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxLineStart(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_LINE_START), 4);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxLineToStart(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_LINE_TO_START), 4);
}

// The three slots after the map number pass unchecked.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxArcAStart(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_ARCA_START), 5);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxArcAToStart(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_ARCA_TO_START), 5);
}

// Of the five slots after the map number, only slot 7 is tested, bounded by 0 and 1.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxArcPStart(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_ARCP_START), 7, [&] { return SettingRefused(rq.Int(7), 1); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxArcPToStart(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_ARCP_TO_START), 7,
                        [&] { return SettingRefused(rq.Int(7), 1); });
}

// All seven slots go out with only the node and the map number checked.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxArc3PStart(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_ARC3P_START), 7);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxArc3PToStart(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_ARC3P_TO_START), 7);
}

// Stops send the node and the map number alone.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxStop(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_STOP), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmIxStopEmg(PIRP irp, Request& rq)
{
    return SendMapSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_IX_STOP_EMG), 2);
}
