// Spin locks: the lock word holds its owner, so a release by a thread that does not hold it is caught.
#include "Kernel.h"

#include <cstdlib>
#include <thread>

namespace ntos::kernel {
namespace {

// The address of the caller's ThreadState: distinct for each live thread and never 0, so 0 in the
// lock word means free.
ULONG_PTR OwnerToken()
{
    return reinterpret_cast<ULONG_PTR>(&Self());
}

// The one lock that both cancel spin lock calls share.
KSPIN_LOCK g_cancelLock = 0;

}  // namespace

// Leaves IRQL alone. A second acquire by the holder would spin forever, so it is reported and the
// process aborts. Otherwise it swaps 0 for the owner token, yielding on every round after 64
// failed tries.
void AcquireSpinLockRaw(PKSPIN_LOCK lock)
{
    std::atomic_ref<ULONG_PTR> word(*lock);
    const ULONG_PTR me = OwnerToken();
    if (word.load() == me) {
        Violation("spin lock %p acquired again by its holder (deadlock)", static_cast<void*>(lock));
        std::abort();
    }
    for (unsigned spins = 0;; ++spins) {
        ULONG_PTR expected = 0;
        if (word.compare_exchange_weak(expected, me, std::memory_order_acquire)) return;
        if (spins > 64) std::this_thread::yield();
    }
}

// Only the holder may clear the word; for anyone else it is reported and left as it is, and false
// is returned.
bool ReleaseSpinLockRaw(PKSPIN_LOCK lock, const char* caller)
{
    std::atomic_ref<ULONG_PTR> word(*lock);
    if (word.load() != OwnerToken()) {
        Violation("%s of spin lock %p that this thread does not hold", caller, static_cast<void*>(lock));
        return false;
    }
    word.store(0, std::memory_order_release);
    return true;
}

}  // namespace ntos::kernel

using namespace ntos::kernel;

VOID KeInitializeSpinLock(PKSPIN_LOCK SpinLock)
{
    *SpinLock = 0;
}

// The current IRQL goes to *OldIrql, then IRQL rises to DISPATCH_LEVEL (never lowered from above
// it) before the spin.
VOID KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql)
{
    const KIRQL current = Self().irql;
    if (current > DISPATCH_LEVEL) Violation("KeAcquireSpinLock at IRQL %u", current);
    *OldIrql = current;
    SetIrqlRaw(current > DISPATCH_LEVEL ? current : DISPATCH_LEVEL);
    AcquireSpinLockRaw(SpinLock);
}

VOID KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql)
{
    // The lock is released first and IRQL lowered after; NewIrql above the current level is
    // reported.
    ReleaseSpinLockRaw(SpinLock, "KeReleaseSpinLock");
    if (NewIrql > Self().irql) Violation("KeReleaseSpinLock to IRQL %u above the current %u", NewIrql, Self().irql);
    LowerIrqlTo(NewIrql);
}

// Changes no IRQL; the caller must already be at DISPATCH_LEVEL or above.
VOID KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock)
{
    if (Self().irql < DISPATCH_LEVEL) Violation("KeAcquireSpinLockAtDpcLevel at IRQL %u", Self().irql);
    AcquireSpinLockRaw(SpinLock);
}

VOID KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock)
{
    ReleaseSpinLockRaw(SpinLock, "KeReleaseSpinLockFromDpcLevel");
}

VOID IoAcquireCancelSpinLock(PKIRQL Irql)
{
    KeAcquireSpinLock(&g_cancelLock, Irql);
}

VOID IoReleaseCancelSpinLock(KIRQL Irql)
{
    KeReleaseSpinLock(&g_cancelLock, Irql);
}

PLIST_ENTRY ExInterlockedInsertTailList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry, PKSPIN_LOCK Lock)
{
    KIRQL old;
    KeAcquireSpinLock(Lock, &old);
    // Returns the old tail, or null for an empty list, read while the lock is held.
    PLIST_ENTRY first = IsListEmpty(ListHead) ? nullptr : ListHead->Blink;
    InsertTailList(ListHead, ListEntry);
    KeReleaseSpinLock(Lock, old);
    return first;
}

PLIST_ENTRY ExInterlockedInsertHeadList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry, PKSPIN_LOCK Lock)
{
    KIRQL old;
    KeAcquireSpinLock(Lock, &old);
    // Returns the old head, or null for an empty list.
    PLIST_ENTRY first = IsListEmpty(ListHead) ? nullptr : ListHead->Flink;
    InsertHeadList(ListHead, ListEntry);
    KeReleaseSpinLock(Lock, old);
    return first;
}

PLIST_ENTRY ExInterlockedRemoveHeadList(PLIST_ENTRY ListHead, PKSPIN_LOCK Lock)
{
    KIRQL old;
    KeAcquireSpinLock(Lock, &old);
    PLIST_ENTRY entry = IsListEmpty(ListHead) ? nullptr : RemoveHeadList(ListHead);
    KeReleaseSpinLock(Lock, old);
    return entry;
}
