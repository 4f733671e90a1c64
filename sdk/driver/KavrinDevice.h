// One board: the PnP device, its resources, interrupt, DSP command channel, request routing and
// listed-motion replay.
#pragma once

#include "FirmwareFrames.h"
#include "HandlerFrame.h"
#include "HwAccess.h"
#include "LmQueueList.h"
#include "Requests.h"
#include "RtsBuffer.h"
#include "SharedRecords.h"

#include <kit/Kit.h>

#include <wdm.h>

extern kit::TraceChannel g_KavrinTrace;

// Interpolation maps the driver keeps a mask and a speed pattern for.
constexpr ULONG kIxMapCount = 16;

constexpr ULONG kAdvNValueCount = 12;

class KavrinDevice;

class KavrinQueue : public kit::IrpQueue {
public:
    explicit KavrinQueue(KavrinDevice* device) : m_pDevice(device) {}

protected:
    void StartIo(kit::Irp irp) override;

private:
    KavrinDevice* m_pDevice;
};

struct TMotionState {
    int nAxisKind;    // 0 none, 1 move started, 2 homing started
    int nAxisAge;     // DPC passes since
    int nChKind[2];   // pulse-output channels 0 and 1
    int nChAge[2];
};

struct TSpeedPattern {
    int nMode, nWorking, nAcc, nDec, nStart, nEnd;
};

// Channel families of a network I/O node, each numbered over the node's module slots.
enum class IoFamily { Di, Do, Dio, Ai, Ao };

struct THomeSpeedPattern {
    int nMode, nSpeed, nAcc, nDec;
};

class KavrinDevice : public kit::PnpDevice {
public:
    using Handler = NTSTATUS (KavrinDevice::*)(PIRP irp, Request& rq);

    KavrinDevice(PDEVICE_OBJECT pdo, ULONG unit);
    ~KavrinDevice() override;

    NTSTATUS Create(kit::Irp irp) override;
    NTSTATUS Close(kit::Irp irp) override;
    NTSTATUS Read(kit::Irp irp) override;
    NTSTATUS Write(kit::Irp irp) override;
    NTSTATUS DeviceControl(kit::Irp irp) override;
    NTSTATUS CleanUp(kit::Irp irp) override;
    NTSTATUS SystemControl(kit::Irp irp) override;
    NTSTATUS OnStartDevice(kit::Irp irp) override;
    NTSTATUS OnStopDevice(kit::Irp irp) override;
    NTSTATUS OnRemoveDevice(kit::Irp irp) override;
    NTSTATUS DefaultPnp(kit::Irp irp) override;
    NTSTATUS DefaultPower(kit::Irp irp) override;
    NTSTATUS OnDevicePowerUp(kit::Irp irp) override;
    NTSTATUS OnDeviceSleep(kit::Irp irp) override;

    NTSTATUS SerialRead(kit::Irp irp);
    NTSTATUS SerialWrite(kit::Irp irp);
    NTSTATUS Serial_IOCTL_KAVRIN_Handler(kit::Irp irp);
    void CleanUpThread();

    // Resources and the bridge.
    int EnableInterrupt(bool on);
    int AckInterrupt(int source);
    void SetPCI9030GPIO();
    int GetBoardId();
    NTSTATUS _GetResources(PCM_RESOURCE_LIST translated, KavrinDeviceResMgr* resMgr);
    void _ReleaseResources();

    // DPRAM.
    int _dpReadData(ULONG offset, ULONG size, PVOID destination);
    int _dpWriteData(ULONG offset, ULONG size, const void* source);
    int _dpClearData(ULONG offset, ULONG size);
    int _dpLockSemaphore(ULONG bits, int wait, int tries);
    int _dpUnlockSemaphore(ULONG bits);
    int _dpTestSemaphore(ULONG bits);
    // Changes status header word 1 under dpstHEADER: lock, re-read, change, write, unlock.
    // FALSE when the semaphore was not granted.
    bool _UpdateHeaderWord1(ULONG clear, ULONG set);

    // DSP command channel.
    NTSTATUS ProcessCommandToDSP(PIRP irp, int command, const void* parameters, ULONG size, int wait = 1);
    int _WaitDspAck();
    static bool _IsDeferredCommand(int command);

    // Interrupt path.
    static BOOLEAN LinkTo_Isr(PKINTERRUPT interrupt, PVOID context);
    BOOLEAN Isr();
    static void LinkTo_IsrDpc(PKDPC dpc, PVOID context, PVOID, PVOID);
    void IsrDpc();
    ULONG _RefreshNodeTable(int all);
    void _RebuildRtsBuffer();
    LONG _ReadRtsSetting(const int& setting);

    // Request routing.
    NTSTATUS RunApi(PIRP irp, Request& rq);

    // Listed motion.
    // STATUS_INSUFFICIENT_RESOURCES, nothing queued, once the device holds kLmItemLimit items; else
    // STATUS_SUCCESS whether or not the item could be queued.
    NTSTATUS _EnqueueListedCommand(Request& rq, int lmIdx);
    bool _QueueListedItem(Request& rq, int lmIdx);
    LONG LmItemCount() { return InterlockedCompareExchange(&m_nLmItemCount, 0, 0); }
    static void ListedMotionThreadEntry(PVOID context);
    void _ListedMotionThread();
    int _DoListedCommandProcess(TLmItem* item);
    // The DSP's sequence byte moved on from previous: it grew, or wrapped onto 0 (from 254 or 255)
    // or onto 1 (from 255).
    static int _IsSeqIdPassed(int current, int previous)
    {
        return current > previous || (previous == 254 && current == 0) || (previous == 255 && current <= 1);
    }

    // Request handlers, one per handler name of the request table.
#define KAVRIN_DECLARE_TrNone(handler) NTSTATUS WDMKVR_Api##handler(PIRP irp, Request& rq);
#define KAVRIN_DECLARE_TrDirect(handler) KAVRIN_DECLARE_TrNone(handler)
#define KAVRIN_DECLARE_TrDirectDot(handler) KAVRIN_DECLARE_TrNone(handler)
#define KAVRIN_DECLARE_TrDirectDotNoBlank(handler) KAVRIN_DECLARE_TrNone(handler)
#define KAVRIN_DECLARE_TrRun(handler) KAVRIN_DECLARE_TrNone(handler)
#define KAVRIN_DECLARE_TrSilent(handler) KAVRIN_DECLARE_TrNone(handler)
#define KAVRIN_DECLARE_TrRunNoBlank(handler) KAVRIN_DECLARE_TrNone(handler)
#define KAVRIN_DECLARE_TrRunStatus(handler) KAVRIN_DECLARE_TrNone(handler)
#define KAVRIN_DECLARE_TrAsStart(handler)  // shares the handler of its _START id
#define BRIMLO_REQUEST(name, id, family, route, dsp, reply, handler, trace, user) KAVRIN_DECLARE_##trace(handler)
#include "RequestTable.def"
#undef BRIMLO_REQUEST

    // The handler frame on the device. A DSP command whose block is slots 1 to count unchanged.
    NTSTATUS _SendSlots(PIRP irp, Request& rq, int command, unsigned count);
    // A node number outside the table reads as no node.
    SHORT _SlaveType(ULONG node) const;
    void _SlaveTypes(SHORT (&types)[kNodeCount]) const;  // every node's, under one hold of the lock
    // The node table: the DPC and the node-table handlers rewrite it while other handlers read it, so
    // each access copies under m_NodeLock. A node outside the table reads as zeros with no slave type.
    TIoSlaveInfo _NodeInfo(ULONG node) const;
    void _CopyNodeTable(TIoSlaveInfo (&table)[kNodeCount]) const;
    void _StoreNodeTable(const TIoSlaveInfo (&table)[kNodeCount], ULONG axisMap, ULONG totalDataSize);
    ULONG _AxisMapMask() const;
    ULONG _TotalDataSize() const;
    // Bytes of a node's real-time data through the status window; zeros where they do not fit.
    void _ReadNodeData(ULONG node, ULONG offset, ULONG size, PVOID destination);
    ULONG _ReadNodeWord(ULONG node, ULONG offset);
    // The axis's motion state code: the DSP's state, else 14 while the start mark is set, else 0.
    int _AxisMotionState(ULONG axis);
    int _AxisMark(ULONG axis);
    int _ChannelMark(ULONG node, ULONG channel);
    // The DSP's 4-bit motion state of an interpolation map (0 = finished); the map is below kIxMapCount.
    int _IxMapState(ULONG map);
    // Reloads the axis map from DPRAM and tests the axis's bit.
    bool _IsAxisInService(ULONG axis);
    // Node checks; STATUS_SUCCESS when passed, else the refusal. A servo node: -1002 without a node,
    // -1000 for another kind. A servo axis in service: as a servo node, and where the node is of
    // another kind or out of the axis map, 0 is written through the result slot before the -1000.
    NTSTATUS _CheckServoNode(Request& rq, ULONG axis);
    NTSTATUS _CheckServoInService(Request& rq, ULONG axis, unsigned resultSlot);
    // Busy checks of the motion starts; STATUS_CANCELLED for a busy servo axis, else STATUS_SUCCESS.
    NTSTATUS _CheckAxisIdle(const char* handler, ULONG axis);
    NTSTATUS _CheckMaskIdle(const char* handler, ULONG mask);
    // The reply of a request whose DPRAM semaphore was not granted: DSP_REPLY_TIMEOUT in word 0.
    NTSTATUS _ReplyNotGranted(PIRP irp, Request& rq);
    // Read-modify-write of the servo-on busy word; a set bit already there is left and reported
    // through before. FALSE when the command area was not granted.
    bool _ChangeServoOnBusy(ULONG clear, ULONG set, ULONG* before);

    // Network I/O channel addressing. Results of the module info: 0 with slot and local channel
    // written, -1 no slot holds the channel, -2 local channel out of the slot's range.
    USHORT _ioSlotChannels(ULONG node, ULONG slot, IoFamily family) const;
    int _ioGetDevIdx(ULONG node, IoFamily family, LONG channel) const;
    int _ioGetLocalChannel(ULONG node, IoFamily family, LONG channel) const;
    int _ioGetLocalModuleInfo(ULONG node, IoFamily family, LONG channel, USHORT* slot, USHORT* local) const;
    USHORT _ioGetNumChannels(ULONG node, IoFamily family) const;
    // The module info, with the mapping error traced under the caller's name.
    int _ioMapChannel(const char* name, ULONG node, IoFamily family, LONG channel, USHORT* slot, USHORT* local) const;
    // -1002 without a node, -1001 for a node that is not a network I/O node.
    NTSTATUS _CheckIoNode(Request& rq, ULONG node) const;
    ULONG _GetLogicBit(ULONG node, USHORT slot, USHORT local) const;
    void _SetLogicBit(ULONG node, USHORT slot, USHORT local, LONG flag);
    ULONG _dioGetIomodeBit(ULONG node, USHORT slot, USHORT local) const;
    void _dioSetIomodeBit(ULONG node, USHORT slot, USHORT local, LONG flag);
    ULONG diGetOne(ULONG node, LONG nIniChan, LONG nNumChan);
    int diGetGlobChan(ULONG node, USHORT slot, USHORT local) const;
    void _doPutOne(ULONG node, USHORT slot, USHORT local, LONG bState);
    ULONG _doGetOne(ULONG node, USHORT slot, USHORT local) const;
    void _dioPutOne(ULONG node, USHORT slot, USHORT local, LONG bState);
    LONG _aiReadValue(ULONG node, LONG channel);
    // Digital channel runs; channel first + i is mask bit i mod 32.
    ULONG _ioGetLogicMulti(const char* name, ULONG node, IoFamily family, LONG first, LONG count) const;
    void _ioSetLogicMulti(const char* name, ULONG node, IoFamily family, LONG first, LONG count, ULONG mask);
    ULONG _diGetMulti(ULONG node, LONG first, LONG count);
    ULONG _doGetMulti(ULONG node, LONG first, LONG count) const;
    void _doPutMulti(ULONG node, LONG first, LONG count, ULONG mask);
    ULONG _dioGetIomodeMulti(ULONG node, LONG first, LONG count) const;
    void _dioSetIomodeMulti(ULONG node, LONG first, LONG count, ULONG mask);
    void _dioPutMulti(ULONG node, LONG first, LONG count, ULONG mask);
    ULONG _dioGetMulti(ULONG node, LONG first, LONG count);

    // Pulse-output channels of a node (node and channel as the request gives them).
    USHORT _pmGetNumChannels(int node) const;
    // The module slot of the channel, or -1.
    int _pmGetDevIdx(int node, int channel) const;
    // The channel's index inside its module, or -1.
    int _pmGetLocalChannel(int node, int channel) const;
    // 0 with slot and local index written; -1 no slot holds the channel, -2 a local index beyond 0-1.
    int _pmGetLocalModuleInfo(int node, int channel, USHORT* slot, USHORT* local) const;
    // _pmGetLocalModuleInfo with its failure traced under the caller's name.
    bool _pmPlace(int node, int channel, const char* method);
    // The first word of the channel's status block.
    USHORT _pmHeadWord(int node, int channel);
    int _pmGnGetServoOn(int node, int channel, LONG* on);
    // The homing-success flag of a placed channel (0 while its homing start is marked): 0 with the
    // flag written, -1 (nothing written) when the channel cannot be placed.
    int _pmHomeGetSuccess(int node, int channel, LONG* success);
    // Status of a placed pulse-output channel from its half of the status block: 0 with the value
    // written, -1 (nothing written) when the channel cannot be placed.
    int _pmStGetCount(int node, int channel, int index, LONG* value);
    int _pmStGetPosition(int node, int channel, int index, LONG* value);
    int _pmStGetSpeed(int node, int channel, int source, LONG* value);
    int _pmStReadMioStatus(int node, int channel, LONG* value);
    int _pmStReadMotionState(int node, int channel, LONG* value);
    // Node checks of a pulse-output request (slot 1): -1002 without a node, -1001 for another kind.
    NTSTATUS _pmCheckNode(Request& rq);
    // As _pmCheckNode, then -1010 for a channel (slot 2) the node lacks, traced under handler if given.
    NTSTATUS _pmCheckChannel(Request& rq, const char* handler);

private:
    UCHAR _pmDescriptor(int node, int slot) const;
    USHORT _pmHalfWord(int node, int channel, const ULONG (&offsets)[2]);
    LONG _pmCounter(int node, int channel, int index);
    // The untraced values behind the status reads of a placed channel.
    bool _pmServoOnBit(int node, int channel);
    LONG _pmSpeed(int node, int channel);
    ULONG _pmMotionCode(int node, int channel);
    // A pulse-output slot of the real-time status buffer: the node's channels 0 and 1.
    TRtsPmSlot _RtsPmSlot(int node);
    NTSTATUS LockedCall(PIRP irp, Request& rq, Handler handler, const char* trace);
    NTSTATUS CompleteRequest(kit::Irp irp, NTSTATUS status);
    void _MarkStarted(int command, const ULONG* words, ULONG size);
    // The started marks of axes (below kNodeCount) and pulse-output channels (0 or 1). The DPC ages
    // them while handlers set and read them: every access holds m_MarkLock.
    void _SetAxisMark(ULONG axis, int kind);
    void _SetChannelMark(ULONG node, ULONG channel, int kind);
    void _ClearMarks(ULONG axis);
    void _AgeMarks();
    void CompleteParked(PIRP irp);
    void GiveUpParked();
    void CompleteTimedOut(PIRP irp);
    void DrainCommandQueue();
    void RemoveLmQueues();
    void QuiesceBoard();
    NTSTATUS EmptyLmQueue(int lmIdx, const char* handler);

public:
    kit::LowerDevice m_Lower;
    kit::MemoryRange PciMemory0, PciMemory2, PciMemory3, PciMemory4, PciMemory5;
    kit::PortRange PciPort1;
    kit::Interrupt m_KavrinInterrupt;
    kit::DeferredCall m_IsrDpcObject;
    KavrinQueue m_ReadQueue{this}, m_WriteQueue{this}, m_CommandQueue{this};
    kit::Event m_StopEvent{NotificationEvent, FALSE};
    ULONG m_StatusHeader[3] = {};
    // Node table, axis map and data size: under m_NodeLock.
    ULONG m_nTotalDataSize = 0;
    ULONG m_nAxisMapMask = 0;
    UCHAR m_RtData[1024] = {};
    TIoSlaveInfo m_IoSlaveInfo[kNodeCount] = {};
    mutable kit::SpinLock m_NodeLock;
    TMotionState m_MotionState[kNodeCount] = {};  // under m_MarkLock
    kit::SpinLock m_MarkLock;
    kit::SpinLock m_RtsLock;  // the settings below, and the DPC's rebuild that reads them
    int m_bRtsEnable = 0;
    int m_bRtsNodeEnable[kNodeCount] = {};
    int m_nRtsUpdateInterval = 1;
    int m_nRtsPassCount = 0;
    int m_nCmdAckMode = 0;
    int m_BoardId = 0;
    int m_Unit = 0;
    volatile LONG m_bInIsrDpc = 0;
    KavrinDeviceResMgr m_ResMgr;
    HANDLE m_hLmThread = nullptr;
    ULONG m_errDSPCommandCnt = 0;
    TSpeedPattern m_SpeedPattern[kNodeCount] = {};
    int m_MioProperty[kNodeCount][4] = {};
    THomeSpeedPattern m_HomeSpeedPattern[kNodeCount][3] = {};
    int m_HomeConfig[kNodeCount][4] = {};
    int m_MasterAxis[kNodeCount] = {};
    int m_IxSpeedPattern[kIxMapCount][7] = {};  // selector, mode, working, acc, dec, initial, end
    KavrinRtsBuffer m_RtsBuffer;
    // Network I/O settings per node and module slot: logic bits (direct-path setters change them
    // with interlocked operations), directions of digital input/output modules (bit set = output),
    // the output image, and the range mode of each analog input (local channels 0-7).
    volatile LONG m_DioLogic[kNodeCount][kModuleSlots] = {};
    USHORT m_DioIoMode[kNodeCount][kModuleSlots] = {};
    ULONG m_DoImage[kNodeCount][kModuleSlots] = {};
    UCHAR m_AiRangemode[kNodeCount][kModuleSlots][8] = {};
    ULONG m_FwFrame[kFwFrameWords] = {};  // the frame being downloaded; dispatched handlers only
    ULONG m_IxMapMask[kIxMapCount] = {};
    LONG m_AdvNValue[kAdvNValueCount] = {};  // auxiliary values, kept only to be read back
    LONG m_AdvNFlag = 0;
    ULONG m_FlashStaging[1024] = {};  // a flash write's words; under m_DispatchLock
    KavrinHwAccess* m_pPlx = nullptr;
    KavrinHwAccess* m_pDpram = nullptr;
    KavrinLmQueueList* m_pLmQueues = nullptr;
    kit::SpinLock m_InterruptLock;
    volatile LONG m_nLmItemCount = 0;
    kit::SpinLock m_DispatchLock;
    bool m_bBoardReady = false;  // started and not stopping; under m_DispatchLock
};
