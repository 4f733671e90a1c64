// Auxiliary table handlers: values the driver keeps only to be read back, the axes' started flags,
// and a value set and read through the DSP.
#include "KavrinDevice.h"

#include "HwRegs.h"

namespace {

constexpr LONG kAllAdvNValues = -1;

enum AdvGroup : LONG { ADV_VALUES = 0, ADV_FLAG = 1, ADV_STARTED = 2 };

bool IsAdvNIndex(LONG index)
{
    return index >= 0 && index < static_cast<LONG>(kAdvNValueCount);
}

// Group 2's index names an axis, clamped into the table.
ULONG ClampAxis(LONG index)
{
    if (index < 0) return 0;
    if (index >= static_cast<LONG>(kNodeCount)) return kNodeCount - 1;
    return static_cast<ULONG>(index);
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiAdvNSet(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    const LONG index = rq.Int(2);
    const LONG value = rq.Int(3);
    switch (rq.Int(1)) {
    case ADV_VALUES:
        if (index == kAllAdvNValues) {
            for (LONG& entry : m_AdvNValue) entry = value;
        } else if (IsAdvNIndex(index)) {
            m_AdvNValue[index] = value;
        }
        break;
    case ADV_FLAG: m_AdvNFlag = value != 0 ? 1 : 0; break;
    // Clearing the started mark lets a start that was refused as busy go through.
    case ADV_STARTED: _ClearMarks(ClampAxis(index)); break;
    default: break;
    }
    return STATUS_SUCCESS;
}

NTSTATUS KavrinDevice::WDMKVR_ApiAdvNGet(PIRP, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    if (rq.IsNull(3)) return STATUS_SUCCESS;
    const LONG index = rq.Int(2);
    LONG value;
    switch (rq.Int(1)) {
    case ADV_VALUES:
        if (!IsAdvNIndex(index)) return STATUS_SUCCESS;
        value = m_AdvNValue[index];
        break;
    case ADV_FLAG: value = m_AdvNFlag; break;
    case ADV_STARTED: value = _AxisMark(ClampAxis(index)); break;
    default: return STATUS_SUCCESS;
    }
    return rq.Out(3, &value, sizeof(value));
}

NTSTATUS KavrinDevice::WDMKVR_ApiAdvFWSet(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_ADV_FW_SET), 3);
}

// The value is handed on only when the DSP answered with success: after a time-out or a full queue
// the reply area still holds the parameters, not a value.
NTSTATUS KavrinDevice::WDMKVR_ApiAdvFWGet(PIRP irp, Request& rq)
{
    if (rq.Missing(3)) return rq.RefuseShort();
    const ULONG block[2] = {rq.Uint(1), rq.Uint(2)};
    const NTSTATUS status = ProcessCommandToDSP(irp, DspCommandOf(DF_ADV_FW_GET), block, sizeof(block));
    if (status != STATUS_SUCCESS || static_cast<ULONG>(rq.Word(0)) != DSP_REPLY_OK) return status;
    ULONG reply[2] = {};
    _dpReadData(Dpram::PARAMETERS, sizeof(reply), reply);
    if (rq.IsNull(3)) return status;
    const NTSTATUS given = rq.Out(3, &reply[1], sizeof(reply[1]));
    return NT_SUCCESS(given) ? status : given;
}
