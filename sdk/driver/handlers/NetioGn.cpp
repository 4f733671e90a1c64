// Node table services.
#include "KavrinDevice.h"

#include "HwRegs.h"

NTSTATUS KavrinDevice::WDMKVR_ApiNetioGnGetNodeInfoToDriver(PIRP irp, Request&)
{
    // The command sends a single zero word; no value from the request goes to the DSP.
    const ULONG block[1] = {0};
    const NTSTATUS status =
        ProcessCommandToDSP(irp, DspCommandOf(DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER), block, sizeof(block));
    // Whatever the reply, the driver takes the table the DSP has published.
    TIoSlaveInfo table[kNodeCount];
    ULONG totalDataSize = 0;
    ULONG axisMap = 0;
    // The table, the total data size and the axis map are all read before _StoreNodeTable, which
    // takes the three together. The DSP's status is returned only after they are stored.
    _dpReadData(Dpram::NODE_TABLE, sizeof(table), table);
    _dpReadData(Dpram::TOTAL_DATA_SIZE, sizeof(totalDataSize), &totalDataSize);
    _dpReadData(Dpram::AXIS_MAP, sizeof(axisMap), &axisMap);
    _StoreNodeTable(table, axisMap, totalDataSize);
    return status;
}

namespace {

constexpr UCHAR kTypeDigitalOut = 0;
constexpr UCHAR kTypeDigitalIn = 1;
constexpr UCHAR kTypeDigitalInOut = 2;
constexpr UCHAR kTypeAnalogIn = 3;
constexpr UCHAR kTypeAnalogOut = 4;
constexpr UCHAR kChannelFlag = 0x80;

UCHAR ModuleType(UCHAR descriptor)
{
    // Bits 4 to 6 of a descriptor give the module type, and bit 7 is kChannelFlag. For example,
    // 0xB3 shifts to 0xB, masks to 3 (analog in) and carries the flag.
    return (descriptor >> 4) & 7;
}

LONG DigitalTotal(const TIoSlaveInfo& node)
{
    LONG total = 0;
    // Every slot counts, flagged or not: 32 for a digital out or in module, 16 for an in/out one,
    // and none for other types. Slots typed out, in/out and analog in give 48.
    for (const auto& module : node.ModuleInfo) {
        switch (ModuleType(module[0])) {
        case kTypeDigitalOut:
        case kTypeDigitalIn:
            total += 32;
            break;
        case kTypeDigitalInOut:
            total += 16;
            break;
        default:
            break;
        }
    }
    return total;
}

LONG FlaggedTotal(const TIoSlaveInfo& node, UCHAR type)
{
    LONG total = 0;
    for (const auto& module : node.ModuleInfo) {
        // Each module of the asked type whose bit 7 is set adds one; an unflagged module of that
        // type adds nothing.
        if (ModuleType(module[0]) == type && (module[0] & kChannelFlag)) ++total;
    }
    return total;
}

// The getters answer from one copy of the node's record (the DPC may be reloading the table);
// a node outside the table gets nothing written.
template <class Value, class Make>
NTSTATUS AnswerFromRecord(Request& rq, const KavrinDevice& device, Make make)
{
    // A request too short to hold slot 2 is refused before the null check, and both come before
    // the node is looked at.
    if (rq.Missing(2)) return rq.RefuseShort();
    if (rq.IsNull(2)) return rq.Refuse(ERR_NULL_POINTER);
    const ULONG node = rq.Uint(1);
    if (node >= kNodeCount) return STATUS_SUCCESS;
    const TIoSlaveInfo record = device._NodeInfo(node);
    const Value value = make(record);
    return rq.Out(2, &value, sizeof(value));
}

}  // namespace

NTSTATUS KavrinDevice::WDMKVR_ApiNetioGnTotalDioChannel(PIRP, Request& rq)
{
    return AnswerFromRecord<LONG>(rq, *this, DigitalTotal);
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioGnTotalAiChannel(PIRP, Request& rq)
{
    return AnswerFromRecord<LONG>(rq, *this, [](const TIoSlaveInfo& r) { return FlaggedTotal(r, kTypeAnalogIn); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioGnTotalAoChannel(PIRP, Request& rq)
{
    return AnswerFromRecord<LONG>(rq, *this, [](const TIoSlaveInfo& r) { return FlaggedTotal(r, kTypeAnalogOut); });
}

NTSTATUS KavrinDevice::WDMKVR_ApiNetioGnGetNodeInfoToUser(PIRP, Request& rq)
{
    return AnswerFromRecord<TSlaveInfo>(rq, *this, [](const TIoSlaveInfo& r) {
        TSlaveInfo info = {};
        // Only the three-bit type of each slot is passed on; the channel flag is dropped.
        for (ULONG slot = 0; slot < kModuleSlots; ++slot) info.ModType[slot] = ModuleType(r.ModuleInfo[slot][0]);
        info.NumMod = r.NumMod;
        info.SlaveType = r.SlaveType;
        return info;
    });
}
