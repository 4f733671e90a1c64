// Node table services.
#include "KavrinDevice.h"

NTSTATUS KavrinDevice::WDMKVR_ApiNetioGnGetNodeInfoToDriver(PIRP irp, Request&)
{
    const ULONG block[1] = {0};
    return ProcessCommandToDSP(irp, DspCommandOf(DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER), block, sizeof(block));
}
