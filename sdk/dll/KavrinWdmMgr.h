// The driver request layer: finds the boards by their device interface, keeps one handle per board,
// and sends every request as one overlapped device I/O control call, repeating it while the DSP's
// command queue is full. Failures of the call are raised (see ExportFrame.h).
#pragma once

#include <windows.h>

#include "Envelope.h"
#include "RequestRecord.h"
#include "Requests.h"

#include <initializer_list>

// Status word of a reply to an API result: 0 and DSP_REPLY_OK give 0, DSP_REPLY_TIMEOUT -5,
// DSP_QUEUE_FULL -6, any other word passes unchanged.
int MapDriverStatus(int status);

class CKavrinWdmMgr {
public:
    static constexpr int kMaxDevices = 20;
    static constexpr DWORD kBusyRetryMs = 5000;
    static constexpr DWORD kBusyRetryStepMs = 5;

    CKavrinWdmMgr();
    virtual ~CKavrinWdmMgr() = default;

    CKavrinWdmMgr(const CKavrinWdmMgr&) = delete;
    CKavrinWdmMgr& operator=(const CKavrinWdmMgr&) = delete;

    int OpenDevices(int* count);
    int CloseDevices();

    // One IOCTL_KAVRIN call; returns 1 or raises.
    int SendIoctl(int device, const void* input, int inputSize, void* reply, int replySize);

    // The generic request: a 100-byte record of the id and at most 11 integer or pointer arguments,
    // a 4-byte status; returns the last status word unmapped.
    template <class... Args>
    int SendRequest(int device, ULONG requestId, Args... args)
    {
        TGenericRequest record = MakeGenericRecord(requestId, args...);
        LONG status = 0;
        return SendWithRetry(device, &record, sizeof(record), &status, sizeof(status));
    }

    // The generic request with the caller's reply record (word 0 the status), which it prepares.
    template <class... Args>
    int SendRequestOut(int device, void* reply, int replySize, ULONG requestId, Args... args)
    {
        TGenericRequest record = MakeGenericRecord(requestId, args...);
        return SendWithRetry(device, &record, sizeof(record), reply, replySize);
    }

    int SendRecord(int device, const void* record, int recordSize, void* reply, int replySize);

    // The two extra control codes: slot 0 holds the caller's first value. No retry; returns reply
    // word 0 unmapped or raises.
    template <class... Args>
    int LmxStart(int device, int queueIndex, Args... args)
    {
        return SendOnce(IOCTL_TEST_LMXSTART, MakeGenericRecord(static_cast<ULONG>(queueIndex), args...), device);
    }

    template <class... Args>
    int IxHelOnceStart(int device, int firstValue, Args... args)
    {
        return SendOnce(IOCTL_TEST_HELICALONCE, MakeGenericRecord(static_cast<ULONG>(firstValue), args...), device);
    }

    // Typed request methods: a record of exactly the size the id needs, reply words copied to the
    // outs whatever the status; each returns reply word 0 unmapped unless said otherwise.
    int GnGetSimulMode(int device, int axis, int* mode);
    int GnSetCommPeriod(int device, int period);
    int GnGetCommPeriod(int device, int* period);
    int GnGetUpdateInterval(int device, int* interval);
    int GnGetABSMode(int device, int axis, int* mode);
    int GnGetControlMode(int device, int axis, int* mode, int* status);
    int GnGetPositionTorqueMode(int device, int axis, int* mode, int* status);
    int GnGetEncResolution(int device, int axis, int* resolution);
    int GnGetParam330(int device, int axis, int number1, int* value1, int number2, int* value2);
    int StGetTorqueVelLimit(int device, int axis, int* value, int* status);
    int StGetTorqueLimit(int device, int axis, int direction, int* value, int* status);
    int CfgGetSoftLimit(int device, int axis, int* a2, int* a3, int* a4);
    int CfgGetSvonDevRange(int device, int axis, int* a2, int* a3, int* status);
    int CfgGetVelCorrRatio(int device, int axis, int* ratio);
    int CfgGetRingCntr(int device, int axis, int* a2, int* a3, int* a4);
    int SxGetCorrection(int device, int axis, int* a2, int* a3, int* a4, int* a5);
    int MxMoveStart(int device, int count, int mask, const int* pulses);
    int MxMoveToStart(int device, int count, int mask, const int* pulses);
    int IxLineStart(int device, int map, const int* pulses);
    int IxLineToStart(int device, int map, const int* pulses);
    int PmCfgGetMioProperty(int device, int module, int channel, int property, int* value);
    int PmCfgGetFilter(int device, int module, int channel, int* filter);
    int PmCfgGetFilterAB(int device, int module, int channel, int selector, int* filter);
    int PmCfgGetInMode(int device, int module, int channel, int* a3, int* a4);
    int PmCfgGetOutMode(int device, int module, int channel, int* mode);
    int PmCfgGetCtrlMode(int device, int module, int channel, int* mode);
    int PmCfgGetInOutRatio(int device, int module, int channel, int* ratio);
    int PmCfgGetSpeedRange(int device, int module, int channel, int* range);
    int PmCfgGetSpeedPattern(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6);
    int PmCfgGetSoftLimit(int device, int module, int channel, int* a3, int* a4, int* a5);
    int PmCfgGetRingCntr(int device, int module, int channel, int selector, int* a4, int* a5);
    int PmCfgGetVelCorrRatio(int device, int module, int channel, int* ratio);
    int PmCfgGetSeqMode(int device, int module, int* mode);
    int PmHomeGetConfig(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6, int* a7);
    int PmHomeGetPosClrMode(int device, int module, int channel, int* mode);
    int PmHomeGetSpeedPattern(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6, int* a7);
    int PmSxGetSpeedRatio(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6);
    int PmSxGetTargetPos(int device, int module, int channel, int* position);
    int PmSxGetOptIniSpeed(int device, int module, int channel, int* speed);
    int PmSxGetOptRdpOffset(int device, int module, int channel, int* offset);
    int PmSxGetCorrection(int device, int module, int channel, int* a3, int* a4, int* a5, int* a6);
    int PmSxGetOptSyncMode(int device, int module, int channel, int* a3, int* a4, int* a5);
    int PmSxGetOptSyncOut(int device, int module, int channel, int* a3, int* a4, int* a5);
    int PmMxMoveStart(int device, int module, int count, int mask, const int* pulses);
    int PmMxMoveToStart(int device, int module, int count, int mask, const int* pulses);
    int PmIxGetVelCorrMode(int device, int module, int map, int* a3, int* a4);
    int PmIxGetSpeedPattern(int device, int module, int map, int* a3, int* a4, int* a5, int* a6, int* a7);
    int PmIxLineStart(int device, int module, int map, const int* pulses);
    int PmIxLineToStart(int device, int module, int map, const int* pulses);
    int PmOverrideMove(int device, int module, int channel, int pulses, int mode, int* result);
    int PmOverrideMoveTo(int device, int module, int channel, int pulses, int mode, int* result);
    int PmLtcIsLatched(int device, int module, int channel, int* latched);
    int PmLtcReadLatch(int device, int module, int channel, int latch, int* value);
    int AdvFwGetSystemState(int device, int* state);
    int AdvFwDnFrameVerify(int device, int frameType, const int* words, int count, int* status);
    int AdvFwGetVer(int device, int* a1, int* a2, int* status);
    int AdvM3NodeCfgRead(int device, int* word1, int* word2, int* idTable, int* crdlenTable, int* slaveType);
    int AdvM3NodeCfgWrite(int device, int word1, int word2, const int* idTable, const int* crdlenTable,
                          const int* slaveType);
    int AdvGetCmdAckMode(int device, int* mode);
    // Copies the whole 32-byte reply, status included, and returns 1 whatever the status.
    int AdvFwGetStatistics(int device, void* statistics);
    int AdvFlsRead(int device, int sector, int page, int count);

private:
    int SendWithRetry(int device, const void* record, int recordSize, void* reply, int replySize);
    int SendTyped(int device, const RequestRecord& record, LONG* reply, int replySize);
    // Reply word i goes to words[i] (none where it is null); the reply is as many words as listed.
    int SendForWords(int device, const RequestRecord& record, std::initializer_list<int*> words);
    int SendOnce(DWORD controlCode, const TGenericRequest& record, int device);
    void Transfer(DWORD controlCode, int device, const void* input, int inputSize, void* reply, int replySize);

    HANDLE m_hDevice[kMaxDevices];
    int m_nDeviceCount = 0;
    int m_bOpened = 0;
    DWORD m_openedBy = 0;  // the process that opened them
};

extern CKavrinWdmMgr g_WdmMgr;
