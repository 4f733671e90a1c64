/*
 * Carries out the turn handoff on the shared channel page and packs writes for the client to make.
 * A waiting side spins on the turn word and then blocks on a futex shared between processes. The
 * passing side stores the new turn and wakes the other only when that side's sleeps flag is set.
 * Deferred writes lie in the page one after another, each a DeferredWrite header followed by its
 * bytes.
 */
#include "session/Channel.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace session {
namespace {

// Shared between processes: not the private futex.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected, const timespec* timeout)
{
    // FUTEX_WAIT returns at once when the word no longer holds expected, so a turn passed between
    // the check and the call is not slept through.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, expected, timeout, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

uint32_t AwaitTurnChange(std::atomic<uint32_t>& turn, std::atomic<uint32_t>& sleeps, uint32_t from,
                         const std::atomic<bool>* stop, std::chrono::steady_clock::duration patience)
{
    // With stop, the futex wait times out each second so that the stop flag is looked at again.
    static constexpr timespec kStopCheck{1, 0};
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0;; ++i) {
        const uint32_t now = turn.load(std::memory_order_acquire);
        if (now != from) return now;
        // The clock is read only every 64 rounds to keep the spin cheap. Past kSpinBeforeBlocking
        // each such round also yields, and past patience the loop gives way to the futex.
        if (i % 64 == 63) {
            const auto waited = std::chrono::steady_clock::now() - start;
            if (waited > patience) break;
            if (waited > kSpinBeforeBlocking) std::this_thread::yield();
        }
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    for (;;) {
        // Sleeps is stored seq_cst before turn is reloaded, and PassTurn stores turn before it
        // loads sleeps. At least one side therefore sees the other, so either the change is seen
        // here or a wake is sent.
        sleeps.store(1, std::memory_order_seq_cst);
        const uint32_t now = turn.load(std::memory_order_seq_cst);
        if (now != from || (stop && stop->load())) {
            sleeps.store(0, std::memory_order_relaxed);
            return now;
        }
        // The wait ends on a wake, a change, the stop timeout or spuriously; each case goes round
        // the loop and rechecks.
        FutexWait(turn, from, stop ? &kStopCheck : nullptr);
        sleeps.store(0, std::memory_order_relaxed);
    }
}

void PassTurn(std::atomic<uint32_t>& turn, std::atomic<uint32_t>& otherSleeps, uint32_t to)
{
    turn.store(to, std::memory_order_seq_cst);
    if (otherSleeps.load(std::memory_order_seq_cst)) FutexWake(turn);
}

bool PassTurnFrom(std::atomic<uint32_t>& turn, std::atomic<uint32_t>& otherSleeps, uint32_t from, uint32_t to)
{
    // Fails when turn had already moved, for instance to kChannelClosed, and then wakes nobody.
    if (!turn.compare_exchange_strong(from, to, std::memory_order_seq_cst)) return false;
    if (otherSleeps.load(std::memory_order_seq_cst)) FutexWake(turn);
    return true;
}

bool DeferWrite(Channel& channel, uintptr_t address, const void* from, size_t bytes)
{
    const size_t used = channel.deferredBytes;
    // Written as subtractions so that no sum can overflow. Example: with used 4000 and bytes 80,
    // 96 bytes are left; 80 fit, and the 16-byte header fits the remaining 16, leaving used at
    // 4096.
    if (used > kChannelDataBytes || bytes > kChannelDataBytes - used ||
        sizeof(DeferredWrite) > kChannelDataBytes - used - bytes)
        return false;
    const DeferredWrite record{address, bytes};
    std::memcpy(channel.deferred + used, &record, sizeof record);
    std::memcpy(channel.deferred + used + sizeof record, from, bytes);
    channel.deferredBytes = static_cast<uint32_t>(used + sizeof record + bytes);
    return true;
}

void MakeDeferredWrites(Channel& channel, uintptr_t low, uintptr_t high)
{
    // The count lies in the shared page, so it is clamped before it bounds any copy.
    const size_t used = std::min<size_t>(channel.deferredBytes, kChannelDataBytes);
    for (size_t at = 0; used - at >= sizeof(DeferredWrite);) {
        DeferredWrite record;
        std::memcpy(&record, channel.deferred + at, sizeof record);
        at += sizeof record;
        // A record whose bytes run past the list ends the walk.
        if (record.bytes > used - at) break;
        // The bounds are checked without adding address and bytes, so a huge address cannot wrap
        // round into the window.
        if (record.address >= low && record.address <= high && record.bytes <= high - record.address)
            std::memcpy(reinterpret_cast<void*>(record.address), channel.deferred + at, record.bytes);
        at += record.bytes;
    }
    // The list is emptied whether its writes were made or skipped.
    channel.deferredBytes = 0;
}

}  // namespace session
