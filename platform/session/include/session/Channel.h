// A client's fast road for device controls: one shared page pair (a memfd the client sends with a
// Channel message) through which one call at a time goes without a system call while both sides
// are busy. Each side polls a bounded time, then sleeps on a futex; the other wakes it only when
// it sleeps. Calls that do not fit, or that meet the channel busy, take the socket.
#pragma once

#include "session/Protocol.h"

#include <atomic>
#include <cstdint>

namespace session {

constexpr size_t kChannelDataBytes = 4096;

enum ChannelTurn : uint32_t {
    kChannelIdle,      // the client may post
    kChannelPosted,    // a call waits for the host
    kChannelAnswered,  // the host's answer waits for the client
    kChannelClosed,    // the host's server of the channel stops
};

struct Channel {
    std::atomic<uint32_t> turn;
    std::atomic<uint32_t> hostSleeps;
    std::atomic<uint32_t> clientSleeps;
    // The call.
    uint64_t call;
    DeviceControlRecord record;
    // The answer: the dispatch status, and the completion when it came before the dispatch returned
    // (else it comes as a Completed message).
    int32_t status;
    uint32_t completedInline;
    int32_t completionStatus;
    uint32_t outputBytes;
    uint64_t information;
    unsigned char input[kChannelDataBytes];
    unsigned char output[kChannelDataBytes];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

// Waits until turn is no longer `from` (polling first, then on the futex); returns the new turn.
// With stop, it also returns (within a second) once stop is set, whatever the other side wrote.
uint32_t AwaitTurnChange(std::atomic<uint32_t>& turn, std::atomic<uint32_t>& sleeps, uint32_t from,
                         const std::atomic<bool>* stop = nullptr);
// Sets turn and wakes the other side if it sleeps.
void PassTurn(std::atomic<uint32_t>& turn, std::atomic<uint32_t>& otherSleeps, uint32_t to);

}  // namespace session
