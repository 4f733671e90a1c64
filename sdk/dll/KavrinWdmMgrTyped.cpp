// The typed request methods: one per request id whose results come back as reply words, or whose
// record carries an array. The exported callers have checked every argument and pointer.
#include "KavrinWdmMgr.h"

#include "ExportFrame.h"
#include "RequestRecord.h"

namespace {

constexpr int kMxMaxAxes = 32;
constexpr int kIxLineAxes = 32;
constexpr int kPmMaxChannels = 2;
constexpr int kFwFrameMaxWords = 1028;
constexpr int kNodeCfgEntries = 16;
constexpr int kNodeCfgCopied = 8;
constexpr int kFwStatisticsBytes = 32;

}  // namespace

int CKavrinWdmMgr::SendTyped(int device, const RequestRecord& record, LONG* reply, int replySize)
{
    return SendRecord(device, record.Data(), record.Size(), reply, replySize);
}

int CKavrinWdmMgr::GnGetSimulMode(int device, int axis, int* mode)
{
    LONG w[2] = {};
    const int status = SendTyped(device, RequestRecord(DF_GN_GET_SIMUL_MODE, {axis}), w, sizeof(w));
    *mode = w[1];
    return status;
}

int CKavrinWdmMgr::GnSetCommPeriod(int device, int period)
{
    LONG w[1] = {};
    return SendTyped(device, RequestRecord(DF_GN_SET_COMM_PERIOD, {period}), w, sizeof(w));
}

int CKavrinWdmMgr::GnGetCommPeriod(int device, int* period)
{
    LONG w[2] = {};
    const int status = SendTyped(device, RequestRecord(DF_GN_GET_COMM_PERIOD, {}), w, sizeof(w));
    *period = w[1];
    return status;
}

int CKavrinWdmMgr::GnGetUpdateInterval(int device, int* interval)
{
    LONG w[2] = {};
    const int status = SendTyped(device, RequestRecord(DF_GN_GET_UPDATE_INTERVAL, {}), w, sizeof(w));
    *interval = w[1];
    return status;
}

int CKavrinWdmMgr::GnGetABSMode(int device, int axis, int* mode)
{
    LONG w[2] = {};
    const int status = SendTyped(device, RequestRecord(DF_GN_GET_ABS_MODE, {axis}), w, sizeof(w));
    *mode = w[1];
    return status;
}

int CKavrinWdmMgr::GnGetControlMode(int device, int axis, int* mode, int* status)
{
    LONG w[2] = {};
    const int result = SendTyped(device, RequestRecord(DF_GN_GET_CONTROL_MODE, {axis}), w, sizeof(w));
    *mode = w[1];
    *status = w[0];
    return result;
}

int CKavrinWdmMgr::GnGetPositionTorqueMode(int device, int axis, int* mode, int* status)
{
    LONG w[2] = {};
    const int result = SendTyped(device, RequestRecord(DF_GN_GET_POSITION_TORQUE_MODE, {axis}), w, sizeof(w));
    *mode = w[1];
    *status = w[0];
    return result;
}

int CKavrinWdmMgr::GnGetEncResolution(int device, int axis, int* resolution)
{
    LONG w[2] = {};
    const int status = SendTyped(device, RequestRecord(DF_GN_GET_ENC_RESOLUTION, {axis}), w, sizeof(w));
    *resolution = w[1];
    return status;
}

int CKavrinWdmMgr::GnGetParam330(int device, int axis, int number1, int* value1, int number2, int* value2)
{
    LONG w[3] = {};
    const int status = SendTyped(device, RequestRecord(DF_GN_GET_PARAM_330, {axis, number1, number2}), w, sizeof(w));
    *value1 = w[1];
    *value2 = w[2];
    return status;
}

// The torque getters' deferred replies carry the status in word 0 and the value in word 1, as every
// other deferred reply does.
int CKavrinWdmMgr::StGetTorqueVelLimit(int device, int axis, int* value, int* status)
{
    LONG w[2] = {};
    const int result = SendTyped(device, RequestRecord(DF_ST_GET_TORQUEVELLIMIT, {axis}), w, sizeof(w));
    *value = w[1];
    *status = w[0];
    return result;
}

int CKavrinWdmMgr::StGetTorqueLimit(int device, int axis, int direction, int* value, int* status)
{
    LONG w[2] = {};
    const int result = SendTyped(device, RequestRecord(DF_ST_GET_TORQUE_LIMIT, {axis, direction}), w, sizeof(w));
    *value = w[1];
    *status = w[0];
    return result;
}

int CKavrinWdmMgr::CfgGetSoftLimit(int device, int axis, int* a2, int* a3, int* a4)
{
    LONG w[4] = {};
    const int status = SendTyped(device, RequestRecord(DF_CFG_GET_SOFTLIMIT, {axis}), w, sizeof(w));
    *a2 = w[1];
    *a3 = w[2];
    *a4 = w[3];
    return status;
}

int CKavrinWdmMgr::CfgGetSvonDevRange(int device, int axis, int* a2, int* a3, int* status)
{
    LONG w[3] = {};
    const int result = SendTyped(device, RequestRecord(DF_CFG_GET_SVON_DEV_RANGE, {axis}), w, sizeof(w));
    *a2 = w[1];
    *a3 = w[2];
    *status = w[0];
    return result;
}

int CKavrinWdmMgr::CfgGetVelCorrRatio(int device, int axis, int* ratio)
{
    LONG w[2] = {};
    const int status = SendTyped(device, RequestRecord(DF_CFG_GET_VEL_CORR_RATIO, {axis}), w, sizeof(w));
    *ratio = w[1];
    return status;
}

int CKavrinWdmMgr::CfgGetRingCntr(int device, int axis, int* a2, int* a3, int* a4)
{
    LONG w[4] = {};
    const int status = SendTyped(device, RequestRecord(DF_CFG_GET_RING_CNTR, {axis, 0}), w, sizeof(w));
    *a2 = w[1];
    *a3 = w[2];
    *a4 = w[3];
    return status;
}

int CKavrinWdmMgr::SxGetCorrection(int device, int axis, int* a2, int* a3, int* a4, int* a5)
{
    LONG w[5] = {};
    const int status = SendTyped(device, RequestRecord(DF_SX_GET_CORRECTION, {axis}), w, sizeof(w));
    *a2 = w[1];
    *a3 = w[2];
    *a4 = w[3];
    *a5 = w[4];
    return status;
}

namespace {

RequestRecord MxRecord(ULONG requestId, int count, int mask, const int* pulses)
{
    CheckArg(count >= 0 && count <= kMxMaxAxes);
    RequestRecord record(requestId, {count, mask});
    record.AddArray(pulses, count);
    return record;
}

RequestRecord IxLineRecord(ULONG requestId, int map, const int* pulses)
{
    RequestRecord record(requestId, {map});
    record.AddArray(pulses, kIxLineAxes);
    return record;
}

RequestRecord PmMxRecord(ULONG requestId, int module, int count, int mask, const int* pulses)
{
    CheckArg(count >= 0 && count <= kPmMaxChannels);
    RequestRecord record(requestId, {module, count, mask});
    record.AddArray(pulses, count);
    return record;
}

RequestRecord PmIxLineRecord(ULONG requestId, int module, int map, const int* pulses)
{
    RequestRecord record(requestId, {module, map});
    record.AddArray(pulses, kPmMaxChannels);
    return record;
}

}  // namespace

int CKavrinWdmMgr::MxMoveStart(int device, int count, int mask, const int* pulses)
{
    LONG w[1] = {};
    return SendTyped(device, MxRecord(DF_MX_MOVE_START, count, mask, pulses), w, sizeof(w));
}

int CKavrinWdmMgr::MxMoveToStart(int device, int count, int mask, const int* pulses)
{
    LONG w[1] = {};
    return SendTyped(device, MxRecord(DF_MX_MOVE_TO_START, count, mask, pulses), w, sizeof(w));
}

int CKavrinWdmMgr::IxLineStart(int device, int map, const int* pulses)
{
    LONG w[1] = {};
    return SendTyped(device, IxLineRecord(DF_IX_LINE_START, map, pulses), w, sizeof(w));
}

int CKavrinWdmMgr::IxLineToStart(int device, int map, const int* pulses)
{
    LONG w[1] = {};
    return SendTyped(device, IxLineRecord(DF_IX_LINE_TO_START, map, pulses), w, sizeof(w));
}

int CKavrinWdmMgr::PmCfgGetMioProperty(int device, int module, int channel, int property, int* value)
{
    LONG w[2] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_CFG_GET_MIO_PROPERTY, {module, channel, property}), w, sizeof(w));
    *value = w[1];
    return status;
}

int CKavrinWdmMgr::PmCfgGetFilter(int device, int module, int channel, int* filter)
{
    LONG w[2] = {};
    const int status = SendTyped(device, RequestRecord(DF_NETIO_PM_CFG_GET_FILTER, {module, channel}), w, sizeof(w));
    *filter = w[1];
    return status;
}

int CKavrinWdmMgr::PmCfgGetFilterAB(int device, int module, int channel, int selector, int* filter)
{
    LONG w[2] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_CFG_GET_FILTER_AB, {module, channel, selector}), w, sizeof(w));
    *filter = w[1];
    return status;
}

int CKavrinWdmMgr::PmCfgGetInMode(int device, int module, int channel, int* a3, int* a4)
{
    LONG w[3] = {};
    const int status = SendTyped(device, RequestRecord(DF_NETIO_PM_CFG_GET_IN_MODE, {module, channel}), w, sizeof(w));
    *a3 = w[1];
    *a4 = w[2];
    return status;
}

int CKavrinWdmMgr::PmCfgGetOutMode(int device, int module, int channel, int* mode)
{
    LONG w[2] = {};
    const int status = SendTyped(device, RequestRecord(DF_NETIO_PM_CFG_GET_OUT_MODE, {module, channel}), w, sizeof(w));
    *mode = w[1];
    return status;
}

int CKavrinWdmMgr::PmCfgGetCtrlMode(int device, int module, int channel, int* mode)
{
    LONG w[2] = {};
    const int status = SendTyped(device, RequestRecord(DF_NETIO_PM_CFG_GET_CTRL_MODE, {module, channel}), w, sizeof(w));
    *mode = w[1];
    return status;
}

int CKavrinWdmMgr::PmCfgGetInOutRatio(int device, int module, int channel, int* ratio)
{
    LONG w[2] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_CFG_GET_IN_OUT_RATIO, {module, channel}), w, sizeof(w));
    *ratio = w[1];
    return status;
}

int CKavrinWdmMgr::PmCfgGetSpeedRange(int device, int module, int channel, int* range)
{
    LONG w[2] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_CFG_GET_SPEED_RANGE, {module, channel}), w, sizeof(w));
    *range = w[1];
    return status;
}

int CKavrinWdmMgr::PmCfgGetSpeedPattern(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6)
{
    LONG w[5] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_CFG_GET_SPEED_PATTERN, {module, channel}), w, sizeof(w));
    *a3 = w[1];
    *a4 = w[2];
    *a5 = w[3];
    *a6 = w[4];
    return status;
}

int CKavrinWdmMgr::PmCfgGetSoftLimit(int device, int module, int channel, int* a3, int* a4, int* a5)
{
    LONG w[4] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_CFG_GET_SOFT_LIMIT, {module, channel}), w, sizeof(w));
    *a3 = w[1];
    *a4 = w[2];
    *a5 = w[3];
    return status;
}

int CKavrinWdmMgr::PmCfgGetRingCntr(int device, int module, int channel, int selector, int* a4, int* a5)
{
    LONG w[3] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_CFG_GET_RING_CNTR, {module, channel, selector}), w, sizeof(w));
    *a4 = w[1];
    *a5 = w[2];
    return status;
}

int CKavrinWdmMgr::PmCfgGetVelCorrRatio(int device, int module, int channel, int* ratio)
{
    LONG w[2] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_CFG_GET_VEL_CORR_RATIO, {module, channel}), w, sizeof(w));
    *ratio = w[1];
    return status;
}

int CKavrinWdmMgr::PmCfgGetSeqMode(int device, int module, int* mode)
{
    LONG w[2] = {};
    const int status = SendTyped(device, RequestRecord(DF_NETIO_PM_CFG_GET_SEQ_MODE, {module}), w, sizeof(w));
    *mode = w[1];
    return status;
}

int CKavrinWdmMgr::PmHomeGetConfig(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6, int* a7)
{
    LONG w[6] = {};
    const int status = SendTyped(device, RequestRecord(DF_NETIO_PM_HOME_GET_CONFIG, {module, channel}), w, sizeof(w));
    *a3 = w[1];
    *a4 = w[2];
    *a5 = w[3];
    *a6 = w[4];
    *a7 = w[5];
    return status;
}

int CKavrinWdmMgr::PmHomeGetPosClrMode(int device, int module, int channel, int* mode)
{
    LONG w[2] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_HOME_GET_POS_CLR_MODE, {module, channel}), w, sizeof(w));
    *mode = w[1];
    return status;
}

int CKavrinWdmMgr::PmHomeGetSpeedPattern(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6,
                                         int* a7)
{
    LONG w[6] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_HOME_GET_SPEED_PATTERN, {module, channel}), w, sizeof(w));
    *a3 = w[1];
    *a4 = w[2];
    *a5 = w[3];
    *a6 = w[4];
    *a7 = w[5];
    return status;
}

int CKavrinWdmMgr::PmSxGetSpeedRatio(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6)
{
    LONG w[5] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_SX_GET_SPEED_RATIO, {module, channel}), w, sizeof(w));
    *a3 = w[1];
    *a4 = w[2];
    *a5 = w[3];
    *a6 = w[4];
    return status;
}

int CKavrinWdmMgr::PmSxGetTargetPos(int device, int module, int channel, int* position)
{
    LONG w[2] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_SX_GET_TARGET_POS, {module, channel}), w, sizeof(w));
    *position = w[1];
    return status;
}

int CKavrinWdmMgr::PmSxGetOptIniSpeed(int device, int module, int channel, int* speed)
{
    LONG w[2] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_SX_GET_OPT_INI_SPEED, {module, channel}), w, sizeof(w));
    *speed = w[1];
    return status;
}

int CKavrinWdmMgr::PmSxGetOptRdpOffset(int device, int module, int channel, int* offset)
{
    LONG w[2] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_SX_GET_OPT_RDP_OFFSET, {module, channel}), w, sizeof(w));
    *offset = w[1];
    return status;
}

int CKavrinWdmMgr::PmSxGetCorrection(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6)
{
    LONG w[5] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_SX_GET_CORRECTION, {module, channel}), w, sizeof(w));
    *a3 = w[1];
    *a4 = w[2];
    *a5 = w[3];
    *a6 = w[4];
    return status;
}

int CKavrinWdmMgr::PmSxGetOptSyncMode(int device, int module, int channel, int* a3, int* a4, int* a5)
{
    LONG w[4] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_SX_GET_OPT_SYNC_MODE, {module, channel}), w, sizeof(w));
    *a3 = w[1];
    *a4 = w[2];
    *a5 = w[3];
    return status;
}

int CKavrinWdmMgr::PmSxGetOptSyncOut(int device, int module, int channel, int* a3, int* a4, int* a5)
{
    LONG w[4] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_SX_GET_OPT_SYNC_OUT, {module, channel}), w, sizeof(w));
    *a3 = w[1];
    *a4 = w[2];
    *a5 = w[3];
    return status;
}

int CKavrinWdmMgr::PmMxMoveStart(int device, int module, int count, int mask, const int* pulses)
{
    LONG w[1] = {};
    return SendTyped(device, PmMxRecord(DF_NETIO_PM_MX_MOVE_START, module, count, mask, pulses), w, sizeof(w));
}

int CKavrinWdmMgr::PmMxMoveToStart(int device, int module, int count, int mask, const int* pulses)
{
    LONG w[1] = {};
    return SendTyped(device, PmMxRecord(DF_NETIO_PM_MX_MOVE_TO_START, module, count, mask, pulses), w, sizeof(w));
}

int CKavrinWdmMgr::PmIxGetVelCorrMode(int device, int module, int map, int* a3, int* a4)
{
    LONG w[3] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_IX_GET_VEL_CORR_MODE, {module, map}), w, sizeof(w));
    *a3 = w[1];
    *a4 = w[2];
    return status;
}

int CKavrinWdmMgr::PmIxGetSpeedPattern(int device, int module, int map, int* a3, int* a4, int* a5, int* a6, int* a7)
{
    LONG w[6] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_IX_GET_SPEED_PATTERN, {module, map}), w, sizeof(w));
    *a3 = w[1];
    *a4 = w[2];
    *a5 = w[3];
    *a6 = w[4];
    *a7 = w[5];
    return status;
}

int CKavrinWdmMgr::PmIxLineStart(int device, int module, int map, const int* pulses)
{
    LONG w[1] = {};
    return SendTyped(device, PmIxLineRecord(DF_NETIO_PM_IX_LINE_START, module, map, pulses), w, sizeof(w));
}

int CKavrinWdmMgr::PmIxLineToStart(int device, int module, int map, const int* pulses)
{
    LONG w[1] = {};
    return SendTyped(device, PmIxLineRecord(DF_NETIO_PM_IX_LINE_TO_START, module, map, pulses), w, sizeof(w));
}

int CKavrinWdmMgr::PmOverrideMove(int device, int module, int channel, int pulses, int mode, int* result)
{
    LONG w[2] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_OVERRIDE_MOVE, {module, channel, pulses, mode}), w, sizeof(w));
    *result = w[1];
    return status;
}

int CKavrinWdmMgr::PmOverrideMoveTo(int device, int module, int channel, int pulses, int mode, int* result)
{
    LONG w[2] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_OVERRIDE_MOVE_TO, {module, channel, pulses, mode}), w, sizeof(w));
    *result = w[1];
    return status;
}

int CKavrinWdmMgr::PmLtcIsLatched(int device, int module, int channel, int* latched)
{
    LONG w[2] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_LTC_IS_LATCHED, {module, channel}), w, sizeof(w));
    *latched = w[1];
    return status;
}

int CKavrinWdmMgr::PmLtcReadLatch(int device, int module, int channel, int latch, int* value)
{
    LONG w[2] = {};
    const int status =
        SendTyped(device, RequestRecord(DF_NETIO_PM_LTC_READ_LATCH, {module, channel, latch}), w, sizeof(w));
    *value = w[1];
    return status;
}

int CKavrinWdmMgr::AdvFwGetSystemState(int device, int* state)
{
    LONG w[1] = {};
    const int status = SendTyped(device, RequestRecord(DF_AV_FW_GET_SYSTEM_STATE, {}), w, sizeof(w));
    *state = w[0];
    return status;
}

int CKavrinWdmMgr::AdvFwDnFrameVerify(int device, int frameType, const int* words, int count, int* status)
{
    CheckArg(count >= 0 && count <= kFwFrameMaxWords);
    RequestRecord record(DF_AV_FW_DN_FRAME_VERIFY, {frameType, count});
    record.AddArray(words, count);
    LONG w[1] = {};
    const int result = SendTyped(device, record, w, sizeof(w));
    *status = w[0];
    return result;
}

int CKavrinWdmMgr::AdvFwGetVer(int device, int* a1, int* a2, int* status)
{
    LONG w[3] = {};
    const int result = SendTyped(device, RequestRecord(DF_AV_FW_GET_VER, {}), w, sizeof(w));
    *a1 = w[2];
    *a2 = w[1];
    *status = w[0];
    return result;
}

int CKavrinWdmMgr::AdvM3NodeCfgRead(int device, int* word1, int* word2, int* idTable, int* crdlenTable,
                                    int* slaveType)
{
    LONG w[3 + 3 * kNodeCfgEntries] = {};
    const int status = SendTyped(device, RequestRecord(DF_AV_M3_NODECFG_READ, {}), w, sizeof(w));
    *word1 = w[1];
    *word2 = w[2];
    for (int i = 0; i < kNodeCfgCopied; ++i) {
        idTable[i] = w[3 + i];
        crdlenTable[i] = w[3 + kNodeCfgEntries + i];
        slaveType[i] = w[3 + 2 * kNodeCfgEntries + i];
    }
    return status;
}

int CKavrinWdmMgr::AdvM3NodeCfgWrite(int device, int word1, int word2, const int* idTable, const int* crdlenTable,
                                     const int* slaveType)
{
    RequestRecord record(DF_AV_M3_NODECFG_WRITE, {word1, word2});
    record.AddArray(idTable, kNodeCfgEntries);
    record.AddArray(crdlenTable, kNodeCfgEntries);
    record.AddArray(slaveType, kNodeCfgEntries);
    LONG w[1] = {};
    OutputDebugStringA("3\n");
    const int status = SendTyped(device, record, w, sizeof(w));
    OutputDebugStringA("6\n");
    return status;
}

int CKavrinWdmMgr::AdvGetCmdAckMode(int device, int* mode)
{
    LONG w[2] = {};
    const int status = SendTyped(device, RequestRecord(DF_AV_GET_CMDACKMODE, {}), w, sizeof(w));
    *mode = w[1];
    return status;
}

int CKavrinWdmMgr::AdvFwGetStatistics(int device, void* statistics)
{
    LONG w[kFwStatisticsBytes / sizeof(LONG)] = {};
    SendTyped(device, RequestRecord(DF_AV_FW_GET_STATISTICS, {}), w, sizeof(w));
    memcpy(statistics, w, sizeof(w));
    return 1;
}

int CKavrinWdmMgr::AdvFlsRead(int device, int sector, int page, int count)
{
    LONG w[1] = {};
    return SendTyped(device, RequestRecord(DF_ADV_FLS_READ, {sector, page, count}), w, sizeof(w));
}
