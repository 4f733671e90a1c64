// DPCs: queued once, run at DISPATCH_LEVEL when the queuing thread's IRQL drops (manual clock) or on
// the DPC thread (real clock), flushed on demand.
#include "KernelFixture.h"

#include <atomic>
#include <thread>

namespace ntos::test {
namespace {

// What the DPC routine saw on its last run; irql starts at 0xFF so a routine that never ran cannot
// pass an IRQL check.
struct Record {
    std::atomic<int> runs{0};
    KIRQL irql = 0xFF;
    std::thread::id thread;
    PVOID argument = nullptr;
};

// The context is the Record; argument is the first system argument given to KeInsertQueueDpc.
VOID Count(PKDPC, PVOID context, PVOID argument, PVOID)
{
    auto* r = static_cast<Record*>(context);
    r->irql = KeGetCurrentIrql();
    r->thread = std::this_thread::get_id();
    r->argument = argument;
    r->runs++;
}

// Returns at PASSIVE_LEVEL instead of DISPATCH_LEVEL, which the kernel must report.
VOID LeaveAtPassive(PKDPC, PVOID, PVOID, PVOID)
{
    KeLowerIrql(PASSIVE_LEVEL);
}

class Dpcs : public KernelTest {};

TEST_F(Dpcs, QueuedOnceRunsOnceAtDispatchWhenTheIrqlDrops)
{
    Record record;
    KDPC dpc;
    KeInitializeDpc(&dpc, Count, &record);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    int argument = 0;
    // Queued at DISPATCH_LEVEL, it cannot run until this thread lowers its IRQL.
    EXPECT_TRUE(KeInsertQueueDpc(&dpc, &argument, nullptr));
    EXPECT_FALSE(KeInsertQueueDpc(&dpc, nullptr, nullptr)) << "already queued: no effect";
    EXPECT_EQ(record.runs, 0) << "not while this thread is at DISPATCH_LEVEL";
    KeLowerIrql(old);
    EXPECT_EQ(record.runs, 1);
    EXPECT_EQ(record.irql, DISPATCH_LEVEL);
    EXPECT_EQ(record.argument, &argument);
    EXPECT_TRUE(KeInsertQueueDpc(&dpc, nullptr, nullptr)) << "may be queued again once it ran";
    EXPECT_EQ(record.runs, 2) << "queued at PASSIVE_LEVEL: runs at once";
}

TEST_F(Dpcs, RemovedDpcDoesNotRun)
{
    Record record;
    KDPC dpc;
    KeInitializeDpc(&dpc, Count, &record);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    // Removal succeeds only while the DPC is queued; the second call finds nothing.
    EXPECT_TRUE(KeRemoveQueueDpc(&dpc));
    EXPECT_FALSE(KeRemoveQueueDpc(&dpc));
    KeLowerIrql(old);
    EXPECT_EQ(record.runs, 0);
}

TEST_F(Dpcs, ReturningAtAnotherIrqlIsReported)
{
    KDPC dpc;
    KeInitializeDpc(&dpc, LeaveAtPassive, nullptr);
    // Queued at PASSIVE_LEVEL in manual mode, it runs at once, so the violation is already
    // recorded.
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    EXPECT_TRUE(Mentions(TakeViolations(), "returned at IRQL 0"));
    // After the report the thread is back at PASSIVE_LEVEL.
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(Dpcs, RealModeRunsThemOnTheDpcThreadAndFlushWaitsForThem)
{
    // Real clock: DPCs run on the DPC thread instead of the queuing thread.
    plat::Clock::SetManual(false);
    Record record;
    KDPC dpc;
    KeInitializeDpc(&dpc, Count, &record);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    // Without the flush the record could be read before the DPC thread ran the routine.
    KeFlushQueuedDpcs();
    EXPECT_EQ(record.runs, 1);
    EXPECT_EQ(record.irql, DISPATCH_LEVEL);
    EXPECT_NE(record.thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace ntos::test
