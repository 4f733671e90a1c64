// The typed request methods: one per request id whose results come back as reply words, or whose
// record carries an array. The exported callers have checked every argument and pointer.
#include "KavrinWdmMgr.h"

#include "ExportFrame.h"
#include "RequestRecord.h"

namespace {

// Upper bound on the count that MxRecord accepts; the pulses array must hold count entries.
constexpr int kMxMaxAxes = 32;
// IxLineRecord copies this many pulse words whatever the map is, so its pulses array needs 32
// entries.
constexpr int kIxLineAxes = 32;
// Serves as the upper bound on count in PmMxRecord and as the fixed number of pulse words
// PmIxLineRecord copies.
constexpr int kPmMaxChannels = 2;
// Upper bound on the frame words one AdvFwDnFrameVerify record carries.
constexpr int kFwFrameMaxWords = 1028;
// Entries per table in the node configuration, both in the read reply and in the written record.
constexpr int kNodeCfgEntries = 16;
// How many entries of each table AdvM3NodeCfgRead hands back to the caller.
constexpr int kNodeCfgCopied = 8;
// Size of the statistics block, read as 32 / sizeof(LONG) = 8 reply words.
constexpr int kFwStatisticsBytes = 32;
// Size of SendForWords's reply buffer, so the longest list of reply pointers it can take is six.
constexpr size_t kMaxReplyWords = 6;

}  // namespace

// Passes the built record's bytes to SendRecord unchanged; reply and replySize describe the
// caller's buffer for the reply words, and the status comes back as SendRecord returns it.
int CKavrinWdmMgr::SendTyped(int device, const RequestRecord& record, LONG* reply, int replySize)
{
    return SendRecord(device, record.Data(), record.Size(), reply, replySize);
}

// Asks for exactly one reply word per entry of words and hands reply word i to the i-th pointer,
// so the list states both how long the reply is and which words the caller wants. Word 0 is the
// status in deferred replies, so getters that don't report it pass nullptr first. Example:
// {status, mode} asks for 8 bytes, w[0] goes to status and w[1] to mode. The send status is
// returned whatever the words hold.
int CKavrinWdmMgr::SendForWords(int device, const RequestRecord& record, std::initializer_list<int*> words)
{
    // Starts zeroed, so a word the send leaves untouched comes back as 0.
    LONG w[kMaxReplyWords] = {};
    // The list must fit w: at most kMaxReplyWords pointers.
    CheckArg(words.size() <= kMaxReplyWords);
    // The size is in bytes: a list of three pointers asks for 12.
    const int status = SendTyped(device, record, w, static_cast<int>(words.size() * sizeof(LONG)));
    int i = 0;
    for (int* word : words) {
        // A null entry still uses up its reply word, which keeps the later pointers lined up with
        // their words.
        if (word) *word = w[i];
        ++i;
    }
    return status;
}

int CKavrinWdmMgr::GnGetSimulMode(int device, int axis, int* mode)
{
    // Reply word 0 is dropped and word 1 is the mode; most getters below share this {nullptr,
    // value} shape.
    return SendForWords(device, RequestRecord(DF_GN_GET_SIMUL_MODE, {axis}), {nullptr, mode});
}

int CKavrinWdmMgr::GnSetCommPeriod(int device, int period)
{
    // A setter still takes one reply word, which is discarded; only the returned status tells the
    // outcome.
    return SendForWords(device, RequestRecord(DF_GN_SET_COMM_PERIOD, {period}), {nullptr});
}

int CKavrinWdmMgr::GnGetCommPeriod(int device, int* period)
{
    return SendForWords(device, RequestRecord(DF_GN_GET_COMM_PERIOD, {}), {nullptr, period});
}

int CKavrinWdmMgr::GnGetUpdateInterval(int device, int* interval)
{
    return SendForWords(device, RequestRecord(DF_GN_GET_UPDATE_INTERVAL, {}), {nullptr, interval});
}

int CKavrinWdmMgr::GnGetABSMode(int device, int axis, int* mode)
{
    return SendForWords(device, RequestRecord(DF_GN_GET_ABS_MODE, {axis}), {nullptr, mode});
}

int CKavrinWdmMgr::GnGetControlMode(int device, int axis, int* mode, int* status)
{
    // Word 0 goes to the caller's status and word 1 to mode, although mode comes first in the
    // parameters.
    return SendForWords(device, RequestRecord(DF_GN_GET_CONTROL_MODE, {axis}), {status, mode});
}

int CKavrinWdmMgr::GnGetPositionTorqueMode(int device, int axis, int* mode, int* status)
{
    return SendForWords(device, RequestRecord(DF_GN_GET_POSITION_TORQUE_MODE, {axis}), {status, mode});
}

int CKavrinWdmMgr::GnGetEncResolution(int device, int axis, int* resolution)
{
    return SendForWords(device, RequestRecord(DF_GN_GET_ENC_RESOLUTION, {axis}), {nullptr, resolution});
}

int CKavrinWdmMgr::GnGetParam330(int device, int axis, int number1, int* value1, int number2, int* value2)
{
    // Sends the axis and both parameter numbers; value1 receives reply word 1 and value2 reply
    // word 2.
    return SendForWords(device, RequestRecord(DF_GN_GET_PARAM_330, {axis, number1, number2}),
                        {nullptr, value1, value2});
}

// The torque getters' deferred replies carry the status in word 0 and the value in word 1, as every
// other deferred reply does.
int CKavrinWdmMgr::StGetTorqueVelLimit(int device, int axis, int* value, int* status)
{
    return SendForWords(device, RequestRecord(DF_ST_GET_TORQUEVELLIMIT, {axis}), {status, value});
}

int CKavrinWdmMgr::StGetTorqueLimit(int device, int axis, int direction, int* value, int* status)
{
    return SendForWords(device, RequestRecord(DF_ST_GET_TORQUE_LIMIT, {axis, direction}), {status, value});
}

int CKavrinWdmMgr::CfgGetSoftLimit(int device, int axis, int* a2, int* a3, int* a4)
{
    // Four reply words: word 0 is dropped and words 1 to 3 go to a2, a3 and a4.
    return SendForWords(device, RequestRecord(DF_CFG_GET_SOFTLIMIT, {axis}), {nullptr, a2, a3, a4});
}

int CKavrinWdmMgr::CfgGetSvonDevRange(int device, int axis, int* a2, int* a3, int* status)
{
    // Word 0 goes to status and words 1 and 2 go to a2 and a3.
    return SendForWords(device, RequestRecord(DF_CFG_GET_SVON_DEV_RANGE, {axis}), {status, a2, a3});
}

int CKavrinWdmMgr::CfgGetVelCorrRatio(int device, int axis, int* ratio)
{
    return SendForWords(device, RequestRecord(DF_CFG_GET_VEL_CORR_RATIO, {axis}), {nullptr, ratio});
}

int CKavrinWdmMgr::CfgGetRingCntr(int device, int axis, int* a2, int* a3, int* a4)
{
    // The second request word is always 0 here; callers have no way to set it.
    return SendForWords(device, RequestRecord(DF_CFG_GET_RING_CNTR, {axis, 0}), {nullptr, a2, a3, a4});
}

int CKavrinWdmMgr::SxGetCorrection(int device, int axis, int* a2, int* a3, int* a4, int* a5)
{
    // Five reply words, of which the first is dropped and words 1 to 4 go to a2 through a5.
    return SendForWords(device, RequestRecord(DF_SX_GET_CORRECTION, {axis}), {nullptr, a2, a3, a4, a5});
}

namespace {

// The record's header words are count and mask, and AddArray adds count pulse words after them:
// count 3 sends count, mask and pulses[0..2], while count 0 adds no pulses.
RequestRecord MxRecord(ULONG requestId, int count, int mask, const int* pulses)
{
    CheckArg(count >= 0 && count <= kMxMaxAxes);
    RequestRecord record(requestId, {count, mask});
    record.AddArray(pulses, count);
    return record;
}

// Only the map goes in the header; the pulse array is always 32 words long, regardless of map.
RequestRecord IxLineRecord(ULONG requestId, int map, const int* pulses)
{
    RequestRecord record(requestId, {map});
    record.AddArray(pulses, kIxLineAxes);
    return record;
}

// Same layout as MxRecord with module in front and count limited to 0..2: count 2 sends module,
// count, mask, pulses[0] and pulses[1].
RequestRecord PmMxRecord(ULONG requestId, int module, int count, int mask, const int* pulses)
{
    CheckArg(count >= 0 && count <= kPmMaxChannels);
    RequestRecord record(requestId, {module, count, mask});
    record.AddArray(pulses, count);
    return record;
}

// Sends module and map, then always two pulse words.
RequestRecord PmIxLineRecord(ULONG requestId, int module, int map, const int* pulses)
{
    RequestRecord record(requestId, {module, map});
    record.AddArray(pulses, kPmMaxChannels);
    return record;
}

}  // namespace

int CKavrinWdmMgr::MxMoveStart(int device, int count, int mask, const int* pulses)
{
    // The motion starts return only a status; MxMoveToStart differs from this method only in its
    // request id.
    return SendForWords(device, MxRecord(DF_MX_MOVE_START, count, mask, pulses), {nullptr});
}

int CKavrinWdmMgr::MxMoveToStart(int device, int count, int mask, const int* pulses)
{
    return SendForWords(device, MxRecord(DF_MX_MOVE_TO_START, count, mask, pulses), {nullptr});
}

int CKavrinWdmMgr::IxLineStart(int device, int map, const int* pulses)
{
    // The map sent here does not change how many pulse words are read from pulses.
    return SendForWords(device, IxLineRecord(DF_IX_LINE_START, map, pulses), {nullptr});
}

int CKavrinWdmMgr::IxLineToStart(int device, int map, const int* pulses)
{
    return SendForWords(device, IxLineRecord(DF_IX_LINE_TO_START, map, pulses), {nullptr});
}

int CKavrinWdmMgr::PmCfgGetMioProperty(int device, int module, int channel, int property, int* value)
{
    // The network module getters put module and channel first and keep the {nullptr, value} reply
    // shape.
    return SendForWords(device, RequestRecord(DF_NETIO_PM_CFG_GET_MIO_PROPERTY, {module, channel, property}),
                        {nullptr, value});
}

int CKavrinWdmMgr::PmCfgGetFilter(int device, int module, int channel, int* filter)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_CFG_GET_FILTER, {module, channel}), {nullptr, filter});
}

int CKavrinWdmMgr::PmCfgGetFilterAB(int device, int module, int channel, int selector, int* filter)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_CFG_GET_FILTER_AB, {module, channel, selector}),
                        {nullptr, filter});
}

int CKavrinWdmMgr::PmCfgGetInMode(int device, int module, int channel, int* a3, int* a4)
{
    // Word 1 goes to a3 and word 2 to a4.
    return SendForWords(device, RequestRecord(DF_NETIO_PM_CFG_GET_IN_MODE, {module, channel}), {nullptr, a3, a4});
}

int CKavrinWdmMgr::PmCfgGetOutMode(int device, int module, int channel, int* mode)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_CFG_GET_OUT_MODE, {module, channel}), {nullptr, mode});
}

int CKavrinWdmMgr::PmCfgGetCtrlMode(int device, int module, int channel, int* mode)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_CFG_GET_CTRL_MODE, {module, channel}), {nullptr, mode});
}

int CKavrinWdmMgr::PmCfgGetInOutRatio(int device, int module, int channel, int* ratio)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_CFG_GET_IN_OUT_RATIO, {module, channel}), {nullptr, ratio});
}

int CKavrinWdmMgr::PmCfgGetSpeedRange(int device, int module, int channel, int* range)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_CFG_GET_SPEED_RANGE, {module, channel}), {nullptr, range});
}

int CKavrinWdmMgr::PmCfgGetSpeedPattern(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6)
{
    // Four values, taken from reply words 1 to 4.
    return SendForWords(device, RequestRecord(DF_NETIO_PM_CFG_GET_SPEED_PATTERN, {module, channel}),
                        {nullptr, a3, a4, a5, a6});
}

int CKavrinWdmMgr::PmCfgGetSoftLimit(int device, int module, int channel, int* a3, int* a4, int* a5)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_CFG_GET_SOFT_LIMIT, {module, channel}),
                        {nullptr, a3, a4, a5});
}

int CKavrinWdmMgr::PmCfgGetRingCntr(int device, int module, int channel, int selector, int* a4, int* a5)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_CFG_GET_RING_CNTR, {module, channel, selector}),
                        {nullptr, a4, a5});
}

int CKavrinWdmMgr::PmCfgGetVelCorrRatio(int device, int module, int channel, int* ratio)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_CFG_GET_VEL_CORR_RATIO, {module, channel}), {nullptr, ratio});
}

int CKavrinWdmMgr::PmCfgGetSeqMode(int device, int module, int* mode)
{
    // The sequence mode is read per module, so no channel is sent.
    return SendForWords(device, RequestRecord(DF_NETIO_PM_CFG_GET_SEQ_MODE, {module}), {nullptr, mode});
}

int CKavrinWdmMgr::PmHomeGetConfig(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6, int* a7)
{
    // Uses the full six-word reply buffer: word 0 is dropped and words 1 to 5 go to a3 through a7.
    return SendForWords(device, RequestRecord(DF_NETIO_PM_HOME_GET_CONFIG, {module, channel}),
                        {nullptr, a3, a4, a5, a6, a7});
}

int CKavrinWdmMgr::PmHomeGetPosClrMode(int device, int module, int channel, int* mode)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_HOME_GET_POS_CLR_MODE, {module, channel}), {nullptr, mode});
}

int CKavrinWdmMgr::PmHomeGetSpeedPattern(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6,
                                         int* a7)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_HOME_GET_SPEED_PATTERN, {module, channel}),
                        {nullptr, a3, a4, a5, a6, a7});
}

int CKavrinWdmMgr::PmSxGetSpeedRatio(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_SX_GET_SPEED_RATIO, {module, channel}),
                        {nullptr, a3, a4, a5, a6});
}

int CKavrinWdmMgr::PmSxGetTargetPos(int device, int module, int channel, int* position)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_SX_GET_TARGET_POS, {module, channel}), {nullptr, position});
}

int CKavrinWdmMgr::PmSxGetOptIniSpeed(int device, int module, int channel, int* speed)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_SX_GET_OPT_INI_SPEED, {module, channel}), {nullptr, speed});
}

int CKavrinWdmMgr::PmSxGetOptRdpOffset(int device, int module, int channel, int* offset)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_SX_GET_OPT_RDP_OFFSET, {module, channel}), {nullptr, offset});
}

int CKavrinWdmMgr::PmSxGetCorrection(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_SX_GET_CORRECTION, {module, channel}),
                        {nullptr, a3, a4, a5, a6});
}

int CKavrinWdmMgr::PmSxGetOptSyncMode(int device, int module, int channel, int* a3, int* a4, int* a5)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_SX_GET_OPT_SYNC_MODE, {module, channel}),
                        {nullptr, a3, a4, a5});
}

int CKavrinWdmMgr::PmSxGetOptSyncOut(int device, int module, int channel, int* a3, int* a4, int* a5)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_SX_GET_OPT_SYNC_OUT, {module, channel}),
                        {nullptr, a3, a4, a5});
}

int CKavrinWdmMgr::PmMxMoveStart(int device, int module, int count, int mask, const int* pulses)
{
    // PmMxRecord checks count against kPmMaxChannels before anything is sent.
    return SendForWords(device, PmMxRecord(DF_NETIO_PM_MX_MOVE_START, module, count, mask, pulses), {nullptr});
}

int CKavrinWdmMgr::PmMxMoveToStart(int device, int module, int count, int mask, const int* pulses)
{
    return SendForWords(device, PmMxRecord(DF_NETIO_PM_MX_MOVE_TO_START, module, count, mask, pulses), {nullptr});
}

int CKavrinWdmMgr::PmIxGetVelCorrMode(int device, int module, int map, int* a3, int* a4)
{
    // Addressed by module and map rather than by channel.
    return SendForWords(device, RequestRecord(DF_NETIO_PM_IX_GET_VEL_CORR_MODE, {module, map}), {nullptr, a3, a4});
}

int CKavrinWdmMgr::PmIxGetSpeedPattern(int device, int module, int map, int* a3, int* a4, int* a5, int* a6, int* a7)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_IX_GET_SPEED_PATTERN, {module, map}),
                        {nullptr, a3, a4, a5, a6, a7});
}

int CKavrinWdmMgr::PmIxLineStart(int device, int module, int map, const int* pulses)
{
    return SendForWords(device, PmIxLineRecord(DF_NETIO_PM_IX_LINE_START, module, map, pulses), {nullptr});
}

int CKavrinWdmMgr::PmIxLineToStart(int device, int module, int map, const int* pulses)
{
    return SendForWords(device, PmIxLineRecord(DF_NETIO_PM_IX_LINE_TO_START, module, map, pulses), {nullptr});
}

int CKavrinWdmMgr::PmOverrideMove(int device, int module, int channel, int pulses, int mode, int* result)
{
    // Four request words; result receives reply word 1, while the returned value is the send
    // status.
    return SendForWords(device, RequestRecord(DF_NETIO_PM_OVERRIDE_MOVE, {module, channel, pulses, mode}),
                        {nullptr, result});
}

int CKavrinWdmMgr::PmOverrideMoveTo(int device, int module, int channel, int pulses, int mode, int* result)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_OVERRIDE_MOVE_TO, {module, channel, pulses, mode}),
                        {nullptr, result});
}

int CKavrinWdmMgr::PmLtcIsLatched(int device, int module, int channel, int* latched)
{
    // latched receives reply word 1.
    return SendForWords(device, RequestRecord(DF_NETIO_PM_LTC_IS_LATCHED, {module, channel}), {nullptr, latched});
}

int CKavrinWdmMgr::PmLtcReadLatch(int device, int module, int channel, int latch, int* value)
{
    return SendForWords(device, RequestRecord(DF_NETIO_PM_LTC_READ_LATCH, {module, channel, latch}), {nullptr, value});
}

int CKavrinWdmMgr::AdvFwGetSystemState(int device, int* state)
{
    // The only reply word is word 0, given to state, where other getters treat word 0 as the
    // status.
    return SendForWords(device, RequestRecord(DF_AV_FW_GET_SYSTEM_STATE, {}), {state});
}

int CKavrinWdmMgr::AdvFwDnFrameVerify(int device, int frameType, const int* words, int count, int* status)
{
    // count may be 0 to 1028; the record holds frameType and count, then count frame words, and
    // the single reply word goes to status.
    CheckArg(count >= 0 && count <= kFwFrameMaxWords);
    RequestRecord record(DF_AV_FW_DN_FRAME_VERIFY, {frameType, count});
    record.AddArray(words, count);
    return SendForWords(device, record, {status});
}

int CKavrinWdmMgr::AdvFwGetVer(int device, int* a1, int* a2, int* status)
{
    // The order is reversed: reply word 1 goes to a2 and word 2 to a1, with word 0 going to
    // status.
    return SendForWords(device, RequestRecord(DF_AV_FW_GET_VER, {}), {status, a2, a1});
}

// Reads 3 + 48 = 51 reply words: words 1 and 2, then the id, crdlen and slave type tables of 16
// entries each, starting at words 3, 19 and 35. Only the first 8 entries of each table are copied
// out, so each output array needs 8 entries; slaveType[7], for example, is w[42]. The send status
// is returned.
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

// Sends word1 and word2, followed by all 16 entries of each table in the order id, crdlen, slave
// type, so each input array must hold 16 entries; the one reply word is taken and discarded.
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
    // Reply word 1 is the mode.
    return SendForWords(device, RequestRecord(DF_AV_GET_CMDACKMODE, {}), {nullptr, mode});
}

// Copies the 8 reply words into statistics as raw bytes, so the buffer must hold 32 bytes.
int CKavrinWdmMgr::AdvFwGetStatistics(int device, void* statistics)
{
    LONG w[kFwStatisticsBytes / sizeof(LONG)] = {};
    SendTyped(device, RequestRecord(DF_AV_FW_GET_STATISTICS, {}), w, sizeof(w));
    memcpy(statistics, w, sizeof(w));
    return 1;
}

int CKavrinWdmMgr::AdvFlsRead(int device, int sector, int page, int count)
{
    // The sector, page and count go in the request; the single reply word is discarded.
    return SendForWords(device, RequestRecord(DF_ADV_FLS_READ, {sector, page, count}), {nullptr});
}
