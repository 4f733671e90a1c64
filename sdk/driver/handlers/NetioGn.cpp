// Node table services.
#include "KavrinDevice.h"

#include "HwRegs.h"

NTSTATUS KavrinDevice::WDMKVR_ApiNetioGnGetNodeInfoToDriver(PIRP irp, Request&)
{
    const ULONG block[1] = {0};
    const NTSTATUS status =
        ProcessCommandToDSP(irp, DspCommandOf(DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER), block, sizeof(block));
    // Whatever the reply, the driver takes the table the DSP has published.
    _dpReadData(Dpram::NODE_TABLE, sizeof(m_IoSlaveInfo), m_IoSlaveInfo);
    _dpReadData(Dpram::TOTAL_DATA_SIZE, sizeof(m_nTotalDataSize), &m_nTotalDataSize);
    _dpReadData(Dpram::AXIS_MAP, sizeof(m_nAxisMapMask), &m_nAxisMapMask);
    return status;
}
