// The IRQL of each thread. Lowering it runs what it masked: the interrupts that arrived while it was
// too high, and below DISPATCH_LEVEL the DPCs it queued (in real clock mode the DPC thread runs
// those of a thread that took no interrupt).
#include "Kernel.h"

#include "platform/Clock.h"

namespace ntos::kernel {

ThreadState& Self()
{
    // Static TLS: nearly every kernel routine reads it.
    thread_local ThreadState state __attribute__((tls_model("initial-exec")));
    return state;
}

void LowerIrqlTo(KIRQL irql)
{
    ThreadState& self = Self();
    self.irql = irql;
    if (self.servicing || (!plat::Clock::IsManual() && self.pendingLines.empty())) return;
    self.servicing = true;
    ServicePendingLines(irql);
    if (irql < DISPATCH_LEVEL)
        DrainDpcs();
    else if (!plat::Clock::IsManual())
        HandOverDpcs();
    self.servicing = false;
}

}  // namespace ntos::kernel

using namespace ntos::kernel;

KIRQL KeGetCurrentIrql()
{
    return Self().irql;
}

VOID KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql)
{
    const KIRQL current = Self().irql;
    if (NewIrql < current) Violation("KeRaiseIrql to %u from the higher IRQL %u", NewIrql, current);
    *OldIrql = current;
    SetIrqlRaw(NewIrql);
}

KIRQL KeRaiseIrqlToDpcLevel()
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}

VOID KeLowerIrql(KIRQL NewIrql)
{
    const KIRQL current = Self().irql;
    if (NewIrql > current) Violation("KeLowerIrql to %u from the lower IRQL %u", NewIrql, current);
    LowerIrqlTo(NewIrql);
}
