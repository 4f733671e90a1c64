// Pulse-output channel homing: its configuration, position-clear mode and speed pattern (kept by the
// board), the starts of one channel and of a channel mask, and the homing-success flag.
#include "handlers/NetioPmAddressing.h"
#include "handlers/NetioPmFrame.h"

using pm::FirstRefusal;
using pm::Flag;
using pm::NotNegative;
using pm::SendChannelSlots;
using pm::Within;

namespace {

// m_MotionState's mark of a delivered homing start of one channel.
constexpr int kHomingMark = 2;

}  // namespace

int KavrinDevice::_pmHomeGetSuccess(int node, int channel, LONG* success)
{
    static const char kName[] = "KavrinDevice::_pmHomeGetSuccess";
    if (!_pmPlace(node, channel, kName)) return -1;
    const USHORT word = _pmHeadWord(node, channel);
    DbgPrint("%s : m_IoSlaveInfo[nNodeId].DPRAMoffset[0x%x] nValue[0x%x]\n", kName, _NodeInfo(node).DPRAMoffset,
             word);
    const ULONG half = pm::HalfOf(channel);
    // A homing start still marked has not cleared the flag of the homing before it on the board yet.
    if (_ChannelMark(node, half) == kHomingMark)
        *success = 0;
    else
        *success = (word & pm::kHomeSuccessBit[half]) ? 1 : 0;
    return 0;
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmHomeSetConfig(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmHomeSetConfig",
                            DspCommandOf(DF_NETIO_PM_HOME_SET_CONFIG), 7, [&] {
                                return FirstRefusal(
                                    {Within(rq.Int(3), 0, 12), Flag(rq.Int(4)), Within(rq.Int(5), 0, 15)});
                            });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmHomeGetConfig(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmHomeGetConfig",
                            DspCommandOf(DF_NETIO_PM_HOME_GET_CONFIG), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmHomeSetPosClrMode(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmHomeSetPosClrMode",
                            DspCommandOf(DF_NETIO_PM_HOME_SET_POS_CLR_MODE), 3, [&] { return Within(rq.Int(3), 0, 2); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmHomeGetPosClrMode(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmHomeGetPosClrMode",
                            DspCommandOf(DF_NETIO_PM_HOME_GET_POS_CLR_MODE), 2);
}

// The working speed may be negative; the rates and the fourth speed may not.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmHomeSetSpeedPattern(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmHomeSetSpeedPattern",
                            DspCommandOf(DF_NETIO_PM_HOME_SET_SPEED_PATTERN), 7, [&] {
                                return FirstRefusal({Within(rq.Int(3), 0, 2), NotNegative(rq.Int(5)),
                                                     NotNegative(rq.Int(6)), NotNegative(rq.Int(7))});
                            });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmHomeGetSpeedPattern(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmHomeGetSpeedPattern",
                            DspCommandOf(DF_NETIO_PM_HOME_GET_SPEED_PATTERN), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmHomeMoveStart(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmHomeMoveStart",
                            DspCommandOf(DF_NETIO_PM_HOME_MOVE_START), 2);
}

// Slot 2 the option, slot 3 the channel mask; the node's channel count is not compared.
NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmHomeMoveAllStart(PIRP irp, Request& rq)
{
    return pm::SendNodeSlots(*this, irp, rq, DspCommandOf(DF_NETIO_PM_HOME_MOVE_ALL_START), 3, [&] {
        return FirstRefusal({Within(rq.Int(2), 0, 2), pm::MaskRefusal(rq.Int(3))});
    });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmHomeSetSuccess(PIRP irp, Request& rq)
{
    return SendChannelSlots(*this, irp, rq, "KavrinDevice::WDMKVR_ApiNetioPmHomeSetSuccess",
                            DspCommandOf(DF_NETIO_PM_HOME_SET_SUCCESS), 3, [&] { return Flag(rq.Int(3)); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioPmHomeGetSuccess(PIRP, Request& rq)
{
    static const char kName[] = "KavrinDevice::WDMKVR_ApiNetioPmHomeGetSuccess";
    if (rq.Missing(3)) return rq.RefuseShort();
    const NTSTATUS placed = _pmCheckChannel(rq, kName);
    if (placed != STATUS_SUCCESS) return placed;
    if (rq.IsNull(3)) return rq.Refuse(ERR_NULL_POINTER);
    LONG success = 0;
    if (const int result = _pmHomeGetSuccess(rq.Int(1), rq.Int(2), &success); result != 0) {
        DbgPrint("%s : error [%d]\n", kName, result);
        return rq.Refuse(ERR_PM_HOME_RESULT);
    }
    return rq.Out(3, &success, sizeof(success));
}
