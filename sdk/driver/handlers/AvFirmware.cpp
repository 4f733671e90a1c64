// Firmware maintenance handlers: frame download and verify through the DPRAM frame area, the board's
// system reset, the firmware-update and boot flags of the status header, the firmware's version,
// state, update mode and statistics.
#include "KavrinDevice.h"

#include "HwRegs.h"

namespace {

// Raw command codes, passed to ProcessCommandToDSP as they are, without DspCommandOf.
constexpr int kDspFrameFirst = 186;
constexpr int kDspFrameMiddle = 188;
constexpr int kDspFrameLast = 190;
constexpr ULONG kVerifyBlock = 1;
// Slot 1 holds the type and slot 2 the size; the frame's words start at slot 3.
constexpr unsigned kVerifyFirstSlot = 3;

// Any other flag value leaves the control register untouched.
constexpr ULONG kResetRequest = 1;
constexpr ULONG kResetRelease = 0;

bool FrameSizeFits(ULONG size)
{
    // A size of 0, or a size larger than kFwFrameWords, is refused.
    return size >= 1 && size <= kFwFrameWords;
}

ULONG HeaderFlag(ULONG selector)
{
    // A selector other than 0 or 1 gives 0. The setter's mask then changes nothing, and the getter
    // answers success without writing.
    return selector == 0 ? Header::FWU_BIT0 : selector == 1 ? Header::FWU_BIT1 : 0;
}

// Read without the header semaphore: one word, one access.
ULONG HeaderWord1(KavrinDevice& device)
{
    ULONG word = 0;
    // Word 1 of the status header lies one ULONG past its start.
    device._dpReadData(Dpram::STATUS_HEADER + sizeof(ULONG), sizeof(word), &word);
    return word;
}

void WriteFrame(KavrinDevice& device, ULONG type, ULONG size)
{
    DbgPrint("\n dwFrameType = %x, dwFrameSize = %x --", type, size);
    // Copies the first size words of m_FwFrame into the DPRAM frame area; the type is only
    // printed, so the caller must fill m_FwFrame first.
    device._dpWriteData(Dpram::FIRMWARE_FRAME, size * sizeof(ULONG), device.m_FwFrame);
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiFwGetSystemState(PIRP irp, Request&)
{
    const ULONG block[1] = {0};
    return ProcessCommandToDSP(irp, DspCommandOf(DF_AV_FW_GET_SYSTEM_STATE), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiFwDnFrame(PIRP irp, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    const ULONG type = rq.Uint(1);
    const ULONG size = rq.Uint(3);
    DbgPrint("\n dwFrameType = %x, dwFrameSize = %x ++", type, size);
    // The frame buffer and the DPRAM frame area hold kFwFrameWords words.
    if (!FrameSizeFits(size)) return rq.Refuse(ERR_OUT_OF_RANGE);
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const NTSTATUS copied = rq.In(2, m_FwFrame, size * sizeof(ULONG));
    if (!NT_SUCCESS(copied)) return copied;
    // The frame reaches DPRAM before the type is looked at. An unknown type therefore still writes
    // the frame, but sends no command and returns success.
    WriteFrame(*this, type, size);

    int command = 0;
    switch (type) {
    case kFwFrameFirst: command = kDspFrameFirst; break;
    case kFwFrameMiddle: command = kDspFrameMiddle; break;
    case kFwFrameLast: command = kDspFrameLast; break;
    default: return STATUS_SUCCESS;
    }
    const ULONG block[1] = {0};
    return ProcessCommandToDSP(irp, command, block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiFwDnFrameVerify(PIRP irp, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    const ULONG type = rq.Uint(1);
    const ULONG size = rq.Uint(2);
    DbgPrint("\n dwFrameType = %x, dwFrameSize = %x ++", type, size);
    if (!FrameSizeFits(size)) return rq.Refuse(ERR_OUT_OF_RANGE);
    // Every frame word must be present. For example, a size of 4 needs slots 3 to 6.
    if (rq.Missing(kVerifyFirstSlot + size - 1)) return rq.RefuseShort();
    for (ULONG i = 0; i < size; ++i) m_FwFrame[i] = rq.Uint(kVerifyFirstSlot + i);
    WriteFrame(*this, type, size);
    // The type is checked only after the frame has already been written to DPRAM.
    if (type != kFwFrameVerify) return rq.Refuse(ERR_OUT_OF_RANGE);
    const ULONG block[1] = {kVerifyBlock};
    return ProcessCommandToDSP(irp, DspCommandOf(DF_AV_FW_DN_FRAME_VERIFY), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiFwSystemReset(PIRP, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    const ULONG flag = rq.Uint(1);
    // Only the low byte is kept, and the values written back carry only that byte with the reset
    // bit set or cleared.
    const ULONG previous = m_pDpram->Read32(WINDOW_REGISTERS, Regs::CONTROL) & 0xFF;
    DbgPrint("IsReset = %d , bPrevReg= 0x%x", flag, previous);
    if (flag == kResetRequest) {
        m_pDpram->Write32(WINDOW_REGISTERS, Regs::CONTROL, previous | Regs::CONTROL_RESET);
        DbgPrint("Setting IsReset = %d , bPrevReg= 0x%x", flag,
                 m_pDpram->Read32(WINDOW_REGISTERS, Regs::CONTROL) & 0xFF);
        // A reset request also sets the stored command-acknowledge mode back to 0.
        m_nCmdAckMode = 0;
    } else if (flag == kResetRelease) {
        m_pDpram->Write32(WINDOW_REGISTERS, Regs::CONTROL, previous & ~Regs::CONTROL_RESET);
    }
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiFwSetFwuBit(PIRP irp, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    const ULONG bit = HeaderFlag(rq.Uint(1));
    // Only bit 0 of slot 2 counts.
    const ULONG set = (rq.Uint(2) & 1) ? bit : 0;
    // When the header update is not granted, the reply goes through _ReplyNotGranted.
    if (!_UpdateHeaderWord1(bit, set)) return _ReplyNotGranted(irp, rq);
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiFwGetFwuBit(PIRP, Request& rq)
{
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG bit = HeaderFlag(rq.Uint(1));
    if (!bit) return STATUS_SUCCESS;
    const LONG value = (HeaderWord1(*this) & bit) ? 1 : 0;
    return rq.Out(2, &value, sizeof(value));
}

NTSTATUS KavrinDevice::WDMKVR_ApiFwSetBootFlag(PIRP irp, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    const ULONG set = (rq.Uint(1) & 1) ? Header::BOOT_FLAG : 0;
    if (!_UpdateHeaderWord1(Header::BOOT_FLAG, set)) return _ReplyNotGranted(irp, rq);
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiFwGetBootFlag(PIRP, Request& rq)
{
    if (rq.Missing(1)) return rq.RefuseShort();
    if (rq.IsNull(1)) return rq.Refuse(ERR_NULL_POINTER);
    const LONG value = (HeaderWord1(*this) & Header::BOOT_FLAG) ? 1 : 0;
    return rq.Out(1, &value, sizeof(value));
}

NTSTATUS KavrinDevice::WDMKVR_ApiFwUpdateMode(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_AV_FW_UPDATE_MODE), 1);
}

NTSTATUS KavrinDevice::WDMKVR_ApiFwGetVer(PIRP irp, Request&)
{
    const ULONG block[1] = {0};
    return ProcessCommandToDSP(irp, DspCommandOf(DF_AV_FW_GET_VER), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiFwGetStatistics(PIRP irp, Request& rq)
{
    // Every reply byte is a statistics byte, as many as the caller asks for, up to the window's end.
    const ULONG windowBytes = m_ResMgr.m_MemLength[WINDOW_REGISTERS];
    // The copy is clamped to what the registers window holds past the statistics. For example, a
    // window of 0x1000 bytes with the data starting at 0xF00 leaves 0x100 bytes; a request for
    // 0x200 gets 0x100. A window shorter than the start gives 0 bytes.
    const ULONG start = Regs::DATA_WINDOW + Data::STATISTICS;
    const ULONG available = windowBytes > start ? windowBytes - start : 0;
    const ULONG bytes = rq.OutputLength() < available ? rq.OutputLength() : available;
    m_pDpram->ReadStatusData(Data::STATISTICS, bytes, rq.Buffer());
    // The reply length equals the bytes actually copied.
    kit::Irp(irp).Information() = bytes;
    return STATUS_SUCCESS;
}
