// Pulse-output channel configuration: motion-I/O properties, filters, modes, ratios, unit factors,
// speed range and pattern, software limits, ring counter, velocity correction, and the node's
// sequence mode. The board keeps every value; the getters return its reply words.
#include "handlers/NetioPmFrame.h"

using pm::FirstRefusal;
using pm::Flag;
using pm::InRange;
using pm::kPassed;
using pm::NotNegative;
using pm::SendChannelSlots;
using pm::Within;

namespace {

// Property numbers 0 to 29 and 100 to 104 exist; any other is refused with ERR_OUT_OF_RANGE before
// its value is looked at.
bool IsProperty(LONG property)
{
    return InRange(property, 0, 29) || InRange(property, 100, 104);
}

// The values a motion-I/O property takes.
bool PropertyTakes(LONG property, LONG value)
{
    // Properties without a case (0 to 19, 25, 26, 100, 103 and 104) take only 0 or 1, and property
    // 23 takes any non-negative value.
    switch (property) {
    case 20:
    case 27: return InRange(value, 0, 2);
    case 21: return InRange(value, 0, 15);
    case 22:
    case 28:
    case 29: return InRange(value, 0, 3);
    case 23: return value >= 0;
    case 24: return InRange(value, 0, 7);
    case 101: return InRange(value, 0, 9);
    case 102: return InRange(value, 0, 4);
    default: return InRange(value, 0, 1);
    }
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetMioProperty(PIRP irp, Request& rq)
{
    // Slot 3 is the property and slot 4 its value. PropertyTakes runs only for a known property,
    // and either failure gives the same ERR_OUT_OF_RANGE. Slots 1 to 4 go to the DSP as they are.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetMioProperty",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_MIO_PROPERTY), 4, [&] {
                                const LONG property = rq.Int(3);
                                return IsProperty(property) && PropertyTakes(property, rq.Int(4)) ? kPassed
                                                                                                  : ERR_OUT_OF_RANGE;
                            });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetMioProperty(PIRP irp, Request& rq)
{
    // The getter sends slots 1 to 3, so the property number is checked but no value is.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetMioProperty",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_MIO_PROPERTY), 3,
                            [&] { return IsProperty(rq.Int(3)) ? kPassed : ERR_OUT_OF_RANGE; });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetFilter(PIRP irp, Request& rq)
{
    // The filter setting in slot 3 is held to 0 or 1; a request shorter than three slots is
    // refused before the node is checked.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetFilter",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_FILTER), 3, [&] { return Flag(rq.Int(3)); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetFilter(PIRP irp, Request& rq)
{
    // With last = 2, only the node and channel go to the DSP, and the check always passes.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetFilter",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_FILTER), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetFilterAB(PIRP irp, Request& rq)
{
    // Slots 3 and 4 must both be 0 or 1; either failing gives ERR_OUT_OF_RANGE, so the reply does
    // not tell which one failed.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetFilterAB",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_FILTER_AB), 4,
                            [&] { return FirstRefusal({Flag(rq.Int(3)), Flag(rq.Int(4))}); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetFilterAB(PIRP irp, Request& rq)
{
    // Unlike the other getters, this one carries slot 3 to the DSP, held to 0 or 1.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetFilterAB",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_FILTER_AB), 3, [&] { return Flag(rq.Int(3)); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetInMode(PIRP irp, Request& rq)
{
    // Slot 3 takes 0 to 4, and slot 4 is a flag.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetInMode",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_IN_MODE), 4,
                            [&] { return FirstRefusal({Within(rq.Int(3), 0, 4), Flag(rq.Int(4))}); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetInMode(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetInMode",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_IN_MODE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetOutMode(PIRP irp, Request& rq)
{
    // Slot 3 takes 0 to 9; 10 is refused.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetOutMode",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_OUT_MODE), 3, [&] { return Within(rq.Int(3), 0, 9); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetOutMode(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetOutMode",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_OUT_MODE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetCtrlMode(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetCtrlMode",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_CTRL_MODE), 3, [&] { return Within(rq.Int(3), 0, 2); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetCtrlMode(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetCtrlMode",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_CTRL_MODE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetInOutRatio(PIRP irp, Request& rq)
{
    // The ratio in slot 3 gets no check: zero and negative values reach the DSP.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetInOutRatio",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_IN_OUT_RATIO), 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetInOutRatio(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetInOutRatio",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_IN_OUT_RATIO), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetUnitDist(PIRP irp, Request& rq)
{
    // Only zero is refused, with its own ERR_PM_UNIT_ZERO; a negative factor passes.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetUnitDist",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_UNIT_DIST), 3,
                            [&] { return rq.Int(3) == 0 ? LONG{ERR_PM_UNIT_ZERO} : kPassed; });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetUnitDist(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetUnitDist",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_UNIT_DIST), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetUnitSpeed(PIRP irp, Request& rq)
{
    // The same rule applies as for the distance factor: zero is refused and negatives pass.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetUnitSpeed",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_UNIT_SPEED), 3,
                            [&] { return rq.Int(3) == 0 ? LONG{ERR_PM_UNIT_ZERO} : kPassed; });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetUnitSpeed(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetUnitSpeed",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_UNIT_SPEED), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetSpeedRange(PIRP irp, Request& rq)
{
    // Zero passes; only a negative range is refused.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetSpeedRange",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_SPEED_RANGE), 3, [&] { return NotNegative(rq.Int(3)); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetSpeedRange(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetSpeedRange",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_SPEED_RANGE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetSpeedPattern(PIRP irp, Request& rq)
{
    // The mode first, then acceleration, deceleration and working speed.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetSpeedPattern",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_SPEED_PATTERN), 6, [&] {
                                // Slots 5 and 6 are checked before slot 4, but all four failures
                                // give ERR_OUT_OF_RANGE; a mode of 3 or a speed of -1 is refused.
                                return FirstRefusal({Within(rq.Int(3), 0, 2), NotNegative(rq.Int(5)),
                                                     NotNegative(rq.Int(6)), NotNegative(rq.Int(4))});
                            });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetSpeedPattern(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetSpeedPattern",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_SPEED_PATTERN), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetSoftLimit(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetSoftLimit",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_SOFT_LIMIT), 5, [&] {
                                // Slot 4 may equal slot 5 but not exceed it: limits of 100 and 100
                                // pass, while 100 and -100 are refused.
                                return FirstRefusal({Flag(rq.Int(3)),
                                                     rq.Int(4) > rq.Int(5) ? LONG{ERR_OUT_OF_RANGE} : kPassed});
                            });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetSoftLimit(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetSoftLimit",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_SOFT_LIMIT), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetRingCntr(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetRingCntr",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_RING_CNTR), 5, [&] {
                                // Slots 3 and 4 are flags and slot 5 must be non-negative; zero
                                // passes.
                                return FirstRefusal({Flag(rq.Int(3)), Flag(rq.Int(4)), NotNegative(rq.Int(5))});
                            });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetRingCntr(PIRP irp, Request& rq)
{
    // As with the AB filter getter, slot 3 goes to the DSP and must be 0 or 1.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetRingCntr",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_RING_CNTR), 3, [&] { return Flag(rq.Int(3)); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetVelCorrRatio(PIRP irp, Request& rq)
{
    // Zero is accepted; only a negative ratio is refused.
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgSetVelCorrRatio",
                            DspCommandOf(DF_NETIO_PM_CFG_SET_VEL_CORR_RATIO), 3, [&] { return NotNegative(rq.Int(3)); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetVelCorrRatio(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmCfgGetVelCorrRatio",
                            DspCommandOf(DF_NETIO_PM_CFG_GET_VEL_CORR_RATIO), 2);
}

// The sequence mode belongs to the node: slot 2 is the mode, there is no channel.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgSetSeqMode(PIRP irp, Request& rq)
{
    // The length is checked before slot 1 is read for the node, so a short request never reaches
    // _pmCheckNode.
    if (rq.Missing(2)) return rq.RefuseShort();
    // Only the node is checked: _pmCheckNode refuses a missing or non-I/O node, and the node's
    // pulse channel count is not looked at.
    const NTSTATUS node = _pmCheckNode(rq);
    if (node != STATUS_SUCCESS) return node;
    // A mode of 2 or more, or a negative one, is refused with ERR_OUT_OF_RANGE.
    if (!InRange(rq.Int(2), 0, 1)) return rq.Refuse(ERR_OUT_OF_RANGE);
    // Slots 1 and 2, the node and the mode, are sent as they are.
    return _SendSlots(irp, rq, DspCommandOf(DF_NETIO_PM_CFG_SET_SEQ_MODE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmCfgGetSeqMode(PIRP irp, Request& rq)
{
    // Only slot 1, the node, is needed and sent.
    if (rq.Missing(1)) return rq.RefuseShort();
    const NTSTATUS node = _pmCheckNode(rq);
    if (node != STATUS_SUCCESS) return node;
    return _SendSlots(irp, rq, DspCommandOf(DF_NETIO_PM_CFG_GET_SEQ_MODE), 1);
}
