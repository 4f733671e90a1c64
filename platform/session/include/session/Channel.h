// A client's fast road for device controls: one shared page pair (a memfd the client sends with a
// Channel message) through which one call at a time goes without a system call while both sides
// are busy. Each side polls a bounded time, then sleeps on a futex; the other wakes it only when
// it sleeps. Calls that do not fit, or that meet the channel busy, take the socket. While a call
// runs, the host asks the waiting client through the same page for the probes and copies of its
// memory the driver makes, which the client does itself; within the caller's stack above its
// frame, which is there for sure while it waits, the host answers probes itself and leaves its
// writes on the page for the client to make when it next takes the turn.
#pragma once

#include "session/Protocol.h"
#include "session/Wire.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace session {

constexpr size_t kChannelDataBytes = 4096;

enum ChannelTurn : uint32_t {
    kChannelIdle,      // the client may post
    kChannelPosted,    // a call waits for the host
    kChannelAnswered,  // the host's answer waits for the client
    kChannelClosed,    // the host's server of the channel stops
    kChannelMemory,    // during a call: the host's memory request waits for the client, who
                       // answers by posting the call again
};

enum class ChannelMemoryOp : uint32_t {
    ProbeRead,   // every page of the range readable
    ProbeWrite,  // every page of the range writable
    Read,        // the range copied to `memory`
    Write,       // `memory` copied to the range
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
    // A memory request of the host's: at most kChannelDataBytes for a copy.
    ChannelMemoryOp memoryOp;
    uint32_t memoryDone;  // the client's answer: the whole range was reached
    uint64_t memoryAddress;
    uint64_t memoryBytes;
    // The caller's stack window [stackLow, stackHigh), set with the call (empty when unknown).
    uint64_t stackLow;
    uint64_t stackHigh;
    // Writes into the window the client makes when it next takes the turn: DeferredWrite records.
    uint32_t deferredBytes;
    uint32_t reserved;
    unsigned char deferred[kChannelDataBytes];
    unsigned char input[kChannelDataBytes];
    unsigned char output[kChannelDataBytes];
    unsigned char memory[kChannelDataBytes];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);

struct DeferredWrite {
    uint64_t address;
    uint64_t bytes;  // that follow the record
};

// The host's side: appends a write for the client; false when the page has no room for it.
bool DeferWrite(Channel& channel, uintptr_t address, const void* from, size_t bytes);
// The client's side: makes the deferred writes that lie within [low, high), the window it set, and
// empties the list.
void MakeDeferredWrites(Channel& channel, uintptr_t low, uintptr_t high);

// How long a client polls for the answer to its call before it sleeps: longer than a DSP exchange,
// which the caller's thread waits out busy on Windows (a sleep would add two wake-ups to it).
constexpr auto kAnswerPatience = std::chrono::milliseconds(1);

// Waits until turn is no longer `from` (polling for up to `patience`, giving way to other threads
// after kSpinBeforeBlocking, then on the futex); returns the new turn. With stop, it also returns
// (within a second) once stop is set, whatever the other side wrote.
uint32_t AwaitTurnChange(std::atomic<uint32_t>& turn, std::atomic<uint32_t>& sleeps, uint32_t from,
                         const std::atomic<bool>* stop = nullptr,
                         std::chrono::steady_clock::duration patience = kSpinBeforeBlocking);
// Sets turn and wakes the other side if it sleeps.
void PassTurn(std::atomic<uint32_t>& turn, std::atomic<uint32_t>& otherSleeps, uint32_t to);
// The same when turn is `from`; false, leaving it as it is, when it is not (the channel was closed).
bool PassTurnFrom(std::atomic<uint32_t>& turn, std::atomic<uint32_t>& otherSleeps, uint32_t from, uint32_t to);

}  // namespace session
