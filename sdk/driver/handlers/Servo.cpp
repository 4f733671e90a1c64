// Servo amplifier parameters and device identification: passed to the DSP unchanged, answered later.
#include "KavrinDevice.h"

// The read sends three slots to the DSP and the write sends four.
NTSTATUS KavrinDevice::WDMKVR_ApiServoParamRead(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_SERVO_PARAM_READ), 3);
}

NTSTATUS KavrinDevice::WDMKVR_ApiServoParamWrite(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_SERVO_PARAM_WRITE), 4);
}

NTSTATUS KavrinDevice::WDMKVR_ApiServoParamSet(PIRP irp, Request& rq)
{
    // All four slots must be present before any is read. A short request is refused and nothing
    // reaches the DSP.
    if (rq.Missing(4)) return rq.RefuseShort();
    const LONG axis = rq.Int(1), number = rq.Int(2), size = rq.Int(3), value = rq.Int(4);
    DbgPrint("<ServoParamSet> ++ Axis=%d, ParamNo=%d, DataSize=%d, ParamVal=%d\n", axis, number, size, value);
    // The DSP receives axis, parameter number, data size and value in that order, as four LONGs
    // (16 bytes). The value travels as a full LONG whatever the data size says.
    const LONG block[] = {axis, number, size, value};
    DbgPrint("<ServoParamSet> ++ P.Axis=%d, P.ParamNo=%d, P.DataSize=%d, P.ParamVal=%d\n", block[0], block[1],
             block[2], block[3]);
    return ProcessCommandToDSP(irp, DspCommandOf(DF_SERVO_PARAM_SET), block, sizeof(block));
}

NTSTATUS KavrinDevice::WDMKVR_ApiServoParamValidate(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_SERVO_PARAM_VALIDATE), 2);
}

NTSTATUS KavrinDevice::WDMKVR_ApiDeviceIDRead(PIRP irp, Request& rq)
{
    return _SendSlots(irp, rq, DspCommandOf(DF_AV_DEVICEID_READ), 4);
}
