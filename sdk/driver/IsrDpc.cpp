// The interrupt service routine and the DPC pass: status header, node table, real-time data,
// started marks, header write-back, deferred replies.
#include "KavrinDevice.h"

#include "HwRegs.h"

namespace {

// The number of DPC passes without a deferred reply after which the parked request is given up.
constexpr ULONG kGiveUpPasses = 25000;
// An axis start mark is cleared once its age exceeds 8 passes; a pulse-output channel mark is
// cleared once its age exceeds 40.
constexpr int kAxisMarkPasses = 8;
constexpr int kChannelMarkPasses = 40;
// Any bit of the top byte of the deferred header marks a reply as ready.
constexpr ULONG kDeferredReady = 0xFF000000;
constexpr const char* kDpc = "KavrinDevice::IsrDpc";

}  // namespace

BOOLEAN KavrinDevice::LinkTo_Isr(PKINTERRUPT, PVOID context)
{
    return static_cast<KavrinDevice*>(context)->Isr();
}

BOOLEAN KavrinDevice::Isr()
{
    const ULONG intcsr = m_pPlx->Read32(WINDOW_BRIDGE, Bridge::INTCSR);
    // If neither LINT status bit is set, the interrupt is not this board's, and FALSE tells the
    // kernel so.
    if ((intcsr & Bridge::INTCSR_STATUS) == 0) return FALSE;
    // LINT1 carries board source 2, so only that source is acknowledged here.
    if (intcsr & Bridge::INTCSR_LINT1_STATUS) AckInterrupt(2);
    m_IsrDpcObject.Request();
    return TRUE;
}

void KavrinDevice::LinkTo_IsrDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    static_cast<KavrinDevice*>(context)->IsrDpc();
}

ULONG KavrinDevice::_RefreshNodeTable(int all)
{
    // With all set, every record is reloaded. Otherwise NODE_PRESENT names the records the DSP
    // republished, and writing 0 to it acknowledges them.
    ULONG mask = 0xFFFFFFFF;
    if (!all) {
        _dpReadData(Dpram::NODE_PRESENT, sizeof(mask), &mask);
        const ULONG zero = 0;
        _dpWriteData(Dpram::NODE_PRESENT, sizeof(zero), &zero);
    }
    // With nothing republished, the table stays as it is and 0 is returned, not the data size.
    if (mask == 0) return 0;
    // Built aside and published at once: handlers read the table meanwhile.
    TIoSlaveInfo table[kNodeCount];
    _CopyNodeTable(table);
    for (ULONG n = 0; n < kNodeCount; ++n) {
        // Only the flagged records are read over the copy of the current table.
        if (mask & (1u << n)) _dpReadData(Dpram::NODE_TABLE + n * sizeof(TIoSlaveInfo), sizeof(TIoSlaveInfo), &table[n]);
    }
    ULONG axisMap = 0;
    _dpReadData(Dpram::AXIS_MAP, sizeof(axisMap), &axisMap);
    ULONG offset = 0;
    // Offsets are a running sum of DataSize in node order: sizes 8, 0 and 12 give offsets 0, 8 and
    // 8, and a total of 20. That total is the size the DPC then reads.
    for (TIoSlaveInfo& node : table) {
        node.DPRAMoffset = static_cast<USHORT>(offset);
        offset += node.DataSize;
    }
    _StoreNodeTable(table, axisMap, offset);
    return offset;
}

void KavrinDevice::_AgeMarks()
{
    SHORT types[kNodeCount];
    // The types are fetched before m_MarkLock is taken, so m_NodeLock is not held at the same time
    // here.
    _SlaveTypes(types);
    kit::SpinLockGuard hold(m_MarkLock);
    for (ULONG n = 0; n < kNodeCount; ++n) {
        TMotionState& marks = m_MotionState[n];
        if (marks.nAxisKind != 0 && ++marks.nAxisAge > kAxisMarkPasses) {
            marks.nAxisKind = 0;
            marks.nAxisAge = 0;
        }
        // Channel marks are aged only for network I/O nodes.
        if (types[n] != kSlaveIo) continue;
        for (int c = 0; c < 2; ++c) {
            if (marks.nChKind[c] != 0 && ++marks.nChAge[c] > kChannelMarkPasses) {
                marks.nChKind[c] = 0;
                marks.nChAge[c] = 0;
            }
        }
    }
}

void KavrinDevice::IsrDpc()
{
    // If another pass is already running, this one returns at once; the flag is cleared at the end
    // of the pass.
    if (InterlockedExchange(&m_bInIsrDpc, 1) != 0) return;

    _dpReadData(Dpram::STATUS_HEADER, sizeof(m_StatusHeader), m_StatusHeader);
    // The node table is refreshed only while FWU_BIT0 is clear.
    if ((m_StatusHeader[1] & Header::FWU_BIT0) == 0) _RefreshNodeTable(0);

    const ULONG size = _TotalDataSize();
    // The read is clamped to the 1024-byte m_RtData.
    const ULONG total = size < sizeof(m_RtData) ? size : sizeof(m_RtData);
    if (total) m_pDpram->ReadStatusData(Data::REALTIME, total, m_RtData);

    {
        kit::SpinLockGuard hold(m_RtsLock);
        if (m_bRtsEnable == 1) {
            // The buffer is rebuilt every interval+1 passes: with an interval of 1, the count goes
            // 0 to 1 on one pass, and the rebuild happens on the next.
            if (m_nRtsPassCount < m_nRtsUpdateInterval) {
                ++m_nRtsPassCount;
            } else {
                m_nRtsPassCount = 0;
                _RebuildRtsBuffer();
            }
        }
    }

    _AgeMarks();

    // When the semaphore is not granted the request stays set in the DSP's copy and the next pass
    // tries again.
    if (m_StatusHeader[1] & Header::WRITE_BACK) _UpdateHeaderWord1(Header::WRITE_BACK, 0);

    // The header is read again after the write-back, so the stored copy shows its result.
    _dpReadData(Dpram::STATUS_HEADER, sizeof(m_StatusHeader), m_StatusHeader);
    ULONG replyHeader = 0;
    _dpReadData(Dpram::DEFERRED_HEADER, sizeof(replyHeader), &replyHeader);
    if (replyHeader & kDeferredReady) {
        // Taken out of the queue before it is touched: the channel may be taking it back.
        if (PIRP irp = m_CommandQueue.TakeCurrent()) CompleteParked(irp);
        const ULONG zero = 0;
        // The ready flag is cleared only after CompleteParked has copied the reply out.
        _dpWriteData(Dpram::DEFERRED_HEADER, sizeof(zero), &zero);
        m_errDSPCommandCnt = 0;
    } else if (!m_CommandQueue.CurrentIrp()) {
        m_errDSPCommandCnt = 0;
    } else if (m_errDSPCommandCnt++ > kGiveUpPasses) {
        GiveUpParked();
    }

    InterlockedExchange(&m_bInIsrDpc, 0);
}

void KavrinDevice::CompleteParked(PIRP irp)
{
    kit::Irp request(irp);
    PUCHAR buffer = static_cast<PUCHAR>(request.IoctlBuffer());
    DbgPrint("%s:: Complete in command processing, [m_errDSPCommandCnt : %d], [pParam[0] : %d]\n", kDpc,
             m_errDSPCommandCnt, *reinterpret_cast<LONG*>(buffer));
    const ULONG outLen = request.IoctlOutputBufferSize();
    // At most 252 bytes are copied; the rest of the output stays zeroed, and Information reports
    // the full output length.
    const ULONG copied = outLen < Dpram::DEFERRED_REPLY_SIZE ? outLen : Dpram::DEFERRED_REPLY_SIZE;
    RtlZeroMemory(buffer, outLen);
    _dpReadData(Dpram::DEFERRED_REPLY, copied, buffer);
    request.Information() = outLen;
    PnpComplete(request, STATUS_SUCCESS);
}

void KavrinDevice::GiveUpParked()
{
    // Clear the command area so that a stale busy byte does not block the next command.
    _dpClearData(Dpram::COMMAND_HEADER, Dpram::COMMAND_AREA_SIZE);
    DbgPrint("%s:: Error in command processing, %d", kDpc, m_errDSPCommandCnt);
    m_errDSPCommandCnt = 0;
    // The command area is cleared before the parked request is taken out and completed.
    if (PIRP irp = m_CommandQueue.TakeCurrent()) CompleteTimedOut(irp);
}

void KavrinDevice::CompleteTimedOut(PIRP irp)
{
    kit::Irp request(irp);
    const ULONG outLen = request.IoctlOutputBufferSize();
    RtlZeroMemory(request.IoctlBuffer(), outLen);
    *static_cast<ULONG*>(request.IoctlBuffer()) = DSP_REPLY_TIMEOUT;
    request.Information() = outLen;
    PnpComplete(request, STATUS_SUCCESS);
}

// Every queued request is completed with the timeout reply.
void KavrinDevice::DrainCommandQueue()
{
    while (PIRP irp = m_CommandQueue.TakeAny()) CompleteTimedOut(irp);
}
