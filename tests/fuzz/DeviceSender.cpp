/*
 * Decides which raw requests may leave the board wrecked, and forges the request that releases
 * what a raw request took. Sender::Start sends one request on the sender's own event and
 * overlapped record. A caller starts a request, waits on the event only when Start returns false,
 * then sends ReleaseOf's request, if any, the same way.
 */
#include "DeviceSender.h"

#include "Envelope.h"

#include <algorithm>
#include <cstring>

namespace brimlo::fuzz {


bool MayWreckTheBoard(const FuzzRequest& r)
{
    // Only IOCTL_KAVRIN requests count, and only when their first slot names one of
    // kBoardWreckers.
    return r.code == IOCTL_KAVRIN &&
           std::find(std::begin(kBoardWreckers), std::end(kBoardWreckers), static_cast<uint32_t>(r.Slot(0))) !=
               std::end(kBoardWreckers);
}

std::optional<FuzzRequest> ReleaseOf(const FuzzRequest& r)
{
    if (r.code != IOCTL_KAVRIN) return std::nullopt;
    const auto id = static_cast<uint32_t>(r.Slot(0));
    uint64_t release = 0;
    uint64_t slot1 = 0;
    // Busy-enable is undone by busy-disable with the same second slot. A reset or memory-port
    // write is followed by a system reset with slot1 left at 0.
    if (id == DF_DPRAM_BUSY_ENABLE) {
        release = DF_DPRAM_BUSY_DISABLE;
        slot1 = r.Slot(1);
    } else if (id == DF_AV_FW_SYSTEM_RESET || id == DF_WRITE_MEM_PORT_DW) {
        release = DF_AV_FW_SYSTEM_RESET;
    } else {
        return std::nullopt;
    }
    const uint64_t slots[] = {release, slot1};
    FuzzRequest raw;
    raw.code = IOCTL_KAVRIN;
    raw.input.resize(sizeof(TGenericRequest));
    std::memcpy(raw.input.data(), slots, sizeof(slots));
    raw.inputAddress = raw.input.data();
    raw.inputLength = sizeof(TGenericRequest);
    raw.outputLength = 4;
    return raw;
}

bool Sender::Start(HANDLE device, const FuzzRequest& r)
{
    // Clearing the record and the event before each send keeps the previous request's completion
    // from signalling this one.
    overlapped = {};
    overlapped.hEvent = event;
    ResetEvent(event);
    // Without an output address, the sender's own buffer is used, so a pending completion writes
    // into memory that outlives the call.
    void* out = r.outputAddress ? r.outputAddress : output.data();
    DWORD transferred = 0;
    // True on immediate completion or on any failure other than ERROR_IO_PENDING.
    return DeviceIoControl(device, r.code, const_cast<void*>(r.inputAddress), r.inputLength, out, r.outputLength,
                           &transferred, &overlapped) ||
           GetLastError() != ERROR_IO_PENDING;
}

}  // namespace brimlo::fuzz
