// Level-triggered interrupts. While a card's line is asserted and an interrupt object is connected,
// its ISR runs at the object's synchronize IRQL holding the interrupt spin lock, on the thread that
// reports the line change, as a processor takes an interrupt (later, when that thread's IRQL is too
// high). The DPCs the ISR queues run there as soon as its IRQL drops below DISPATCH_LEVEL.
#include "Kernel.h"

#include "platform/Clock.h"

#include <algorithm>

struct _KINTERRUPT {
    ntos::kernel::Card* card;
    PKSERVICE_ROUTINE routine;
    PVOID context;
    PKSPIN_LOCK lock;
    KSPIN_LOCK ownLock;
    KIRQL synchronizeIrql;
};

namespace ntos::kernel {
namespace {

// Deliveries in a row that no ISR claims, or that leave the line asserted, before the line is masked.
constexpr int kUnclaimedLimit = 1000;
constexpr int kDeliveryLimit = 100000;

}  // namespace

void InterruptLine::LineChanged()
{
    ThreadState& self = Self();
    if (self.irql >= SynchronizeIrql()) {
        if (std::find(self.pendingLines.begin(), self.pendingLines.end(), &m_card) == self.pendingLines.end())
            self.pendingLines.push_back(&m_card);
        return;
    }
    Service();
    if (self.irql < DISPATCH_LEVEL && !self.servicing) {
        self.servicing = true;
        DrainDpcs();
        self.servicing = false;
    } else if (!plat::Clock::IsManual()) {
        HandOverDpcs();
    }
}

void InterruptLine::Service()
{
    std::lock_guard service(m_serviceLock);
    ThreadState& self = Self();
    const KIRQL entry = self.irql;
    const bool servicing = self.servicing;
    self.servicing = true;  // an ISR that lowers its IRQL must not re-enter the dispatch
    int unclaimed = 0;
    for (int deliveries = 0; !m_masked && m_card.device->InterruptAsserted(); ++deliveries) {
        // Connect and disconnect wait for m_serviceLock: the list stays as it is meanwhile.
        if (m_connected.empty()) break;
        bool claimed = false;
        for (PKINTERRUPT in : m_connected) {
            self.irql = in->synchronizeIrql;
            AcquireSpinLockRaw(in->lock);
            claimed = in->routine(in, in->context) || claimed;
            if (self.irql != in->synchronizeIrql)
                Violation("ISR %p returned at IRQL %u", reinterpret_cast<void*>(in->routine), self.irql);
            ReleaseSpinLockRaw(in->lock, "interrupt dispatch");
            self.irql = entry;
        }
        unclaimed = claimed ? 0 : unclaimed + 1;
        if (unclaimed >= kUnclaimedLimit || deliveries >= kDeliveryLimit) {
            Violation("interrupt storm on card %u: the line stays asserted (%s); line masked", m_card.index,
                      claimed ? "ISR claims it without clearing it" : "no ISR claims it");
            m_masked = true;
        }
    }
    std::erase(self.pendingLines, &m_card);  // served by this pass
    self.servicing = servicing;
}

void InterruptLine::Connect(PKINTERRUPT interrupt)
{
    std::lock_guard service(m_serviceLock);
    std::lock_guard lk(m_listLock);
    m_connected.push_back(interrupt);
    m_masked = false;
}

void InterruptLine::Disconnect(PKINTERRUPT interrupt)
{
    std::lock_guard service(m_serviceLock);  // an ISR in progress finishes first
    std::lock_guard lk(m_listLock);
    std::erase(m_connected, interrupt);
    m_masked = false;
}

bool InterruptLine::AnyConnected()
{
    std::lock_guard lk(m_listLock);
    return !m_connected.empty();
}

KIRQL InterruptLine::SynchronizeIrql()
{
    std::lock_guard lk(m_listLock);
    KIRQL irql = HIGH_LEVEL;
    for (PKINTERRUPT in : m_connected) irql = std::min(irql, in->synchronizeIrql);
    return irql;
}

void ServicePendingLines(KIRQL newIrql)
{
    ThreadState& self = Self();
    for (;;) {
        auto due = std::find_if(self.pendingLines.begin(), self.pendingLines.end(),
                                [&](Card* card) { return newIrql < card->line->SynchronizeIrql(); });
        if (due == self.pendingLines.end()) return;
        Card* card = *due;
        self.pendingLines.erase(due);
        card->line->Service();
    }
}

}  // namespace ntos::kernel

using namespace ntos::kernel;

NTSTATUS IoConnectInterrupt(PKINTERRUPT* InterruptObject, PKSERVICE_ROUTINE ServiceRoutine, PVOID ServiceContext,
                            PKSPIN_LOCK SpinLock, ULONG Vector, KIRQL Irql, KIRQL SynchronizeIrql,
                            KINTERRUPT_MODE, BOOLEAN, KAFFINITY, BOOLEAN)
{
    if (Self().irql != PASSIVE_LEVEL) Violation("IoConnectInterrupt at IRQL %u", Self().irql);
    Card* card = Vector ? CardByVector(Vector) : nullptr;
    if (!card || !ServiceRoutine) return STATUS_INVALID_PARAMETER;
    if (SynchronizeIrql < Irql || Irql <= DISPATCH_LEVEL) return STATUS_INVALID_PARAMETER;
    auto* in = new _KINTERRUPT{card, ServiceRoutine, ServiceContext, nullptr, 0, SynchronizeIrql};
    in->lock = SpinLock ? SpinLock : &in->ownLock;
    card->line->Connect(in);
    *InterruptObject = in;
    card->line->LineChanged();  // the line may be asserted already
    return STATUS_SUCCESS;
}

VOID IoDisconnectInterrupt(PKINTERRUPT InterruptObject)
{
    if (Self().irql != PASSIVE_LEVEL) Violation("IoDisconnectInterrupt at IRQL %u", Self().irql);
    InterruptObject->card->line->Disconnect(InterruptObject);
    delete InterruptObject;
}

BOOLEAN KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                               PVOID SynchronizeContext)
{
    const KIRQL old = KeAcquireInterruptSpinLock(Interrupt);
    const BOOLEAN result = SynchronizeRoutine(SynchronizeContext);
    KeReleaseInterruptSpinLock(Interrupt, old);
    return result;
}

KIRQL KeAcquireInterruptSpinLock(PKINTERRUPT Interrupt)
{
    const KIRQL old = Self().irql;
    if (old > Interrupt->synchronizeIrql)
        Violation("interrupt spin lock taken at IRQL %u above the interrupt's %u", old, Interrupt->synchronizeIrql);
    SetIrqlRaw(std::max(old, Interrupt->synchronizeIrql));
    AcquireSpinLockRaw(Interrupt->lock);
    return old;
}

VOID KeReleaseInterruptSpinLock(PKINTERRUPT Interrupt, KIRQL OldIrql)
{
    ReleaseSpinLockRaw(Interrupt->lock, "KeReleaseInterruptSpinLock");
    LowerIrqlTo(OldIrql);
}
