// Device requests sent the way the library sends them, on the first board opened for overlapped I/O:
// each request sent through DeviceIoControl by a sender of its own; and the raw requests whose effect
// on the board outlives them.
#pragma once

#include "RequestForge.h"
#include "UserArena.h"

#include <windows.h>

#include "Requests.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brimlo::fuzz {

// Raw firmware and memory requests that may leave the board held in reset, in update mode, or with
// its registers or DPRAM overwritten: from then on every DSP command times out, as it would on a
// real board, until the machine starts afresh.
inline constexpr uint32_t kBoardWreckers[] = {DF_WRITE_MEM_PORT_DW, DF_DPRAM_WRITE,       DF_AV_FW_SYSTEM_RESET,
                                              DF_AV_FW_SET_FWU_BIT, DF_AV_FW_SET_BOOTFLAG, DF_AV_FW_UPDATE_MODE,
                                              DF_AV_FW_DN_FRAME};
bool MayWreckTheBoard(const FuzzRequest& r);

// What a raw request took is released at once, as a diagnostic tool would: the raw DPRAM lock
// stalls every deferred request until it is let go, and a DSP held in reset runs no cycle, so a
// deferred request parked before the reset would wait for its reply until the release. The
// request that releases what r took, if r took anything.
std::optional<FuzzRequest> ReleaseOf(const FuzzRequest& r);

// One sender of requests: its own request stream, user memory, event, overlapped record and output
// buffer. What a request left pending completes into lives as long as the sender.
struct Sender {
    explicit Sender(uint64_t seed) : seed(seed), forge(seed, arena) {}
    ~Sender() { CloseHandle(event); }
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // Sends r; true when it has completed already, false when it is pending (event set at its end).
    bool Start(HANDLE device, const FuzzRequest& r);

    uint64_t seed;
    UserArena arena;
    RequestForge forge;
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED overlapped = {};
    std::vector<uint8_t> output = std::vector<uint8_t>(1 << 18);  // beyond the largest output length forged
};

}  // namespace brimlo::fuzz
