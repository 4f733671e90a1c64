// Node table services.
#include "KavrinDevice.h"

namespace {

constexpr int DSP_NETIO_GN_GET_NODE_INFO_TO_DRIVER = 202;

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiNetioGnGetNodeInfoToDriver(PIRP irp, Request&)
{
    const ULONG block[1] = {0};
    return ProcessCommandToDSP(irp, DSP_NETIO_GN_GET_NODE_INFO_TO_DRIVER, block, sizeof(block));
}
