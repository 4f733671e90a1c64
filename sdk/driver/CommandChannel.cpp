// The DSP command channel: parameter block and header into DPRAM, doorbell, acknowledgement poll,
// immediate reply or a parked request for the deferred one, started marks.
#include "KavrinDevice.h"

#include "HwRegs.h"
#include "Requests.h"

namespace {

// Each attempt rewrites the parameters and header, rings the doorbell and waits for the
// acknowledgement. An acknowledgement timeout starts the next attempt, and after the fourth the
// caller gets DSP_REPLY_TIMEOUT.
constexpr int kAttempts = 4;
constexpr int kDoorbellTries = 20;
// With 2000 polls and a 25 µs stall after each missed one, one wait lasts about 50 ms, so four
// timed-out attempts busy-wait for about 200 ms.
constexpr int kAckPolls = 2000;
constexpr ULONG kAckPollStallUs = 25;
constexpr const char* kChannel = "KavrinDevice::ProcessCommandToDSP";

// The firmware frame request's row names its first command; the frame type picks one of three.
constexpr int kLastFrameCommand = 190;

}  // namespace

// True for command 190 and for any command that a Deferred row of kRequests carries; the table is
// scanned on every call.
bool KavrinDevice::_IsDeferredCommand(int command)
{
    if (command == kLastFrameCommand) return true;
    for (const RequestInfo& r : kRequests) {
        if (r.reply == ReplyKind::Deferred && r.dspCommand == command) return true;
    }
    return false;
}

// Returns 1 once the DSP has cleared the top byte of the command header, and 0 after kAckPolls
// polls. The header is read only while the PC-to-DSP semaphore is held; a poll that does not get
// it just stalls and tries again.
int KavrinDevice::_WaitDspAck()
{
    for (int poll = 0; poll < kAckPolls; ++poll) {
        if (_dpLockSemaphore(Sem::dpstPC_TO_DSP, 0, 0) == 0) {
            UCHAR header[4];
            _dpReadData(Dpram::COMMAND_HEADER, sizeof(header), header);
            _dpUnlockSemaphore(Sem::dpstPC_TO_DSP);
            // ProcessCommandToDSP writes 1 into this byte, so zero means the DSP has taken the
            // command.
            if (header[3] == 0) return 1;
        }
        KeStallExecutionProcessor(kAckPollStallUs);
    }
    return 0;
}

// There is no bounds check here; markAxis checks the axis first. The age restarts at zero with
// each new mark.
void KavrinDevice::_SetAxisMark(ULONG axis, int kind)
{
    kit::SpinLockGuard hold(m_MarkLock);
    m_MotionState[axis].nAxisKind = kind;
    m_MotionState[axis].nAxisAge = 0;
}

void KavrinDevice::_SetChannelMark(ULONG node, ULONG channel, int kind)
{
    kit::SpinLockGuard hold(m_MarkLock);
    m_MotionState[node].nChKind[channel] = kind;
    m_MotionState[node].nChAge[channel] = 0;
}

void KavrinDevice::_ClearMarks(ULONG axis)
{
    kit::SpinLockGuard hold(m_MarkLock);
    m_MotionState[axis] = TMotionState{};
}

int KavrinDevice::_AxisMark(ULONG axis)
{
    kit::SpinLockGuard hold(m_MarkLock);
    return m_MotionState[axis].nAxisKind;
}

int KavrinDevice::_ChannelMark(ULONG node, ULONG channel)
{
    kit::SpinLockGuard hold(m_MarkLock);
    return m_MotionState[node].nChKind[channel];
}

// Records an accepted start, so _AxisMotionState reports the axis busy before its status word
// shows motion; kind 1 is a move, kind 2 a homing move. Word 0 is an axis or node, and word 1 is a
// mask or channel (0 when the block is under 8 bytes). Example: an MX start with words {0, 0x5}
// marks axes 0 and 2.
void KavrinDevice::_MarkStarted(int command, const ULONG* words, ULONG size)
{
    if (size < 4) return;
    const ULONG first = words[0];
    const ULONG second = size >= 8 ? words[1] : 0;
    const auto markAxis = [this](ULONG axis, int kind) {
        if (axis < kNodeCount) _SetAxisMark(axis, kind);
    };
    const auto markMask = [&](ULONG mask, int kind) {
        for (ULONG axis = 0; axis < kNodeCount; ++axis) {
            if (mask & (1u << axis)) markAxis(axis, kind);
        }
    };
    const auto markChannel = [this](ULONG node, ULONG channel, int kind) {
        // Only channels 0 and 1 are marked; a node or channel out of range leaves every mark
        // unchanged.
        if (node < kNodeCount && channel <= 1) _SetChannelMark(node, channel, kind);
    };

    switch (command) {
    case DspCommandOf(DF_SX_MOVE_START):
    case DspCommandOf(DF_SX_MOVE_TO_START):
    case DspCommandOf(DF_SX_VMOVE_START): markAxis(first, 1); break;
    case DspCommandOf(DF_HM_MOVE_START): markAxis(first, 2); break;
    case DspCommandOf(DF_MX_MOVE_START):
    case DspCommandOf(DF_MX_MOVE_TO_START):
    case DspCommandOf(DF_MX_VMOVE_START): markMask(second, 1); break;
    case DspCommandOf(DF_HM_MOVE_ALL_START): markMask(second, 2); break;
    case DspCommandOf(DF_NETIO_PM_SX_MOVE_START):
    case DspCommandOf(DF_NETIO_PM_SX_MOVE_TO_START):
    case DspCommandOf(DF_NETIO_PM_SX_VMOVE_START): markChannel(first, second, 1); break;
    case DspCommandOf(DF_NETIO_PM_HOME_MOVE_START): markChannel(first, second, 2); break;
    default:
        // The interpolated moves, line to spline, are numbered in one run.
        if (command >= DspCommandOf(DF_IX_LINE_START) && command <= DspCommandOf(DF_IX_SPLINE)) {
            // Word 0 is the map index here; an index of 16 or more gives mask 0, which marks
            // nothing.
            const ULONG mask = first < 16 ? m_IxMapMask[first] : 0;
            DbgPrint("[Ix] MoveStart in %s()\n", kChannel);
            DbgPrint("IxMapIndex[%d]   IxMapMask[0x%x]\n", first, mask);
            markMask(mask, 1);
        }
        break;
    }
}

// The header holds the command in bits 0–15, the low byte of size in bits 16–23, and 1 in bits
// 24–31. Example: command 0x12 with 8 bytes gives 0x01080012. Without an IRP no reply is written,
// and queue-full or timeout return STATUS_SUCCESS.
NTSTATUS KavrinDevice::ProcessCommandToDSP(PIRP irp, int command, const void* parameters, ULONG size, int)
{
    const ULONG* words = static_cast<const ULONG*>(parameters);
    const bool deferred = _IsDeferredCommand(command);
    const ULONG header = (static_cast<ULONG>(command) & 0xFFFF) | ((size & 0xFF) << 16) | (1u << 24);
    kit::Irp request(irp);
    const ULONG outLen = irp ? request.IoctlOutputBufferSize() : 0;
    PUCHAR reply = irp ? static_cast<PUCHAR>(request.IoctlBuffer()) : nullptr;
    bool parked = false;

    // A status word of the channel's own: word 0, the rest of the reply zero.
    const auto statusReply = [&](ULONG word) {
        RtlZeroMemory(reply, outLen);
        *reinterpret_cast<ULONG*>(reply) = word;
        request.Information() = outLen;
    };
    // Takes a parked request back; FALSE when the DPC has completed it meanwhile.
    const auto unpark = [&]() { return !parked || m_CommandQueue.Remove(irp); };

    // The parameter block is rewritten with the header on every attempt, so a retry resends the
    // whole command.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        _dpWriteData(Dpram::PARAMETERS, size, parameters);
        _dpWriteData(Dpram::COMMAND_HEADER, sizeof(header), &header);
        if (irp) {
            // Park before ringing the doorbell: the DSP may post the reply in the same tick.
            if (deferred && !parked) {
                m_CommandQueue.QueueIrp(request);
                parked = true;
            }
            // Pulses the doorbell 0 then 1 and reads it back; it stops once bit 0 reads set and
            // gives up after 20 pulses.
            for (int ring = 0; ring < kDoorbellTries; ++ring) {
                m_pDpram->Write32(WINDOW_REGISTERS, Regs::DOORBELL, 0);
                KeStallExecutionProcessor(5);
                m_pDpram->Write32(WINDOW_REGISTERS, Regs::DOORBELL, 1);
                if (m_pDpram->Read32(WINDOW_REGISTERS, Regs::DOORBELL) & 1) break;
                KeStallExecutionProcessor(1);
            }
        } else {
            // Without an IRP the doorbell gets a single 0-1-0 pulse with no read-back.
            m_pDpram->Write32(WINDOW_REGISTERS, Regs::DOORBELL, 0);
            KeStallExecutionProcessor(5);
            m_pDpram->Write32(WINDOW_REGISTERS, Regs::DOORBELL, 1);
            KeStallExecutionProcessor(5);
            m_pDpram->Write32(WINDOW_REGISTERS, Regs::DOORBELL, 0);
        }

        if (!_WaitDspAck()) {
            DbgPrint(irp ? "[ERROR] DSP Imd Reply Timeout in %s()" : "[ERROR] List Motion DSP Imd Reply Timeout in %s()",
                     kChannel);
            continue;
        }

        ULONG status = 0;
        _dpReadData(Dpram::PARAMETERS, sizeof(status), &status);
        if (status == DSP_QUEUE_FULL) {
            DbgPrint(irp ? "[ERROR] DSP QUE FULLE ERROR in %s()" : "[ERROR] List Motion DSP QUE FULLE ERROR in %s()",
                     kChannel);
            if (!irp) return STATUS_SUCCESS;
            // FALSE from unpark means the DPC has already completed the request; STATUS_PENDING
            // keeps CompleteRequest from completing it a second time.
            if (!unpark()) return STATUS_PENDING;
            statusReply(DSP_QUEUE_FULL);
            return STATUS_SUCCESS;
        }
        // An accepted deferred command stays parked for the DPC to complete and sets no started
        // mark.
        if (deferred) return STATUS_PENDING;

        _MarkStarted(command, words, size);
        if (!irp) {
            DbgPrint("List Motion DSP Imd Reply OK~^^");
            return STATUS_SUCCESS;
        }
        // Copies the smaller of the output buffer and the DPRAM reply area and zeroes the rest; an
        // 8-byte buffer gets 8 bytes.
        const ULONG copied = outLen < Dpram::REPLY_AREA_SIZE ? outLen : Dpram::REPLY_AREA_SIZE;
        RtlZeroMemory(reply, outLen);
        _dpReadData(Dpram::PARAMETERS, copied, reply);
        DbgPrint("%s : IMDRpl outputBuf  = [0x%x]\n", kChannel, outLen >= 4 ? *reinterpret_cast<ULONG*>(reply) : 0);
        request.Information() = outLen;
        DbgPrint("DSP Imd Reply OK~^^");
        return STATUS_SUCCESS;
    }

    // Every attempt timed out.
    if (!irp) return STATUS_SUCCESS;
    if (!unpark()) return STATUS_PENDING;
    statusReply(DSP_REPLY_TIMEOUT);
    return STATUS_SUCCESS;
}
