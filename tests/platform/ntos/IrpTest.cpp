// IRPs through a two-device stack built by the test: completion routines bottom-up, pending
// propagation, MORE_PROCESSING_REQUIRED, cancellation.
#include "KernelFixture.h"

#include <vector>

namespace ntos::test {
namespace {

// Shared record that the dispatch, completion and cancel routines write and the tests read; SetUp
// replaces it with a fresh Trace before each test, so no setting or record carries over from one
// test to the next.
struct Trace {
    // One entry per routine call, in the order the calls ran: the routine's label and the device
    // it was handed, so tests can check both the order and the device.
    std::vector<std::pair<const char*, PDEVICE_OBJECT>> routines;
    // PendingReturned as each completion routine saw it, kept in the same order as routines.
    std::vector<BOOLEAN> pendingSeen;
    PIRP held = nullptr;  // the lower driver keeps the IRP here when it pends it
    bool lowerPends = false;
    bool upperClaims = false;  // the upper driver's routine takes the IRP back
    NTSTATUS lowerStatus = STATUS_SUCCESS;
} g_trace;

// When lowerPends is set, marks the IRP pending, parks it in g_trace.held and returns
// STATUS_PENDING so that the test can complete it later. Otherwise it completes the IRP at once
// with lowerStatus and returns that same status.
NTSTATUS LowerDispatch(PDEVICE_OBJECT, PIRP irp)
{
    if (g_trace.lowerPends) {
        IoMarkIrpPending(irp);
        g_trace.held = irp;
        return STATUS_PENDING;
    }
    irp->IoStatus.Status = g_trace.lowerStatus;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return g_trace.lowerStatus;
}

// Records itself, passes a pending mark upward, and returns STATUS_MORE_PROCESSING_REQUIRED when
// upperClaims is set. That return halts completion in the upper driver's location until the IRP is
// completed again.
NTSTATUS UpperCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID)
{
    g_trace.routines.emplace_back("upper", device);
    g_trace.pendingSeen.push_back(irp->PendingReturned);
    // Re-marking the IRP pending in this location is what lets the creator's routine above also
    // see PendingReturned as TRUE; PendingIsSeenByEveryRoutineAbove expects TRUE, TRUE.
    if (irp->PendingReturned) IoMarkIrpPending(irp);
    return g_trace.upperClaims ? STATUS_MORE_PROCESSING_REQUIRED : STATUS_SUCCESS;
}

// Forwards the same parameters to the lower device that SetUp stored in this device's extension,
// after setting UpperCompletion on that next location.
NTSTATUS UpperDispatch(PDEVICE_OBJECT device, PIRP irp)
{
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, UpperCompletion, nullptr, TRUE, TRUE, TRUE);
    return IoCallDriver(*static_cast<PDEVICE_OBJECT*>(device->DeviceExtension), irp);
}

// Set by NewIrp in the first location, so it runs last. It returns STATUS_MORE_PROCESSING_REQUIRED
// so that completion stops before the IRP is freed, and each test that uses it calls IoFreeIrp
// itself.
NTSTATUS CreatorCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID)
{
    g_trace.routines.emplace_back("creator", device);
    g_trace.pendingSeen.push_back(irp->PendingReturned);
    return STATUS_MORE_PROCESSING_REQUIRED;  // the creator frees its IRP
}

// Checks that it runs with the IRP marked cancelled and at DISPATCH_LEVEL. Releasing the cancel
// spin lock with irp->CancelIrql returns the thread to the IRQL it had before IoCancelIrp. It does
// not complete the IRP; the test does that.
VOID CancelHeld(PDEVICE_OBJECT device, PIRP irp)
{
    g_trace.routines.emplace_back("cancel", device);
    EXPECT_TRUE(irp->Cancel);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL) << "runs holding the cancel spin lock";
    IoReleaseCancelSpinLock(irp->CancelIrql);
}

class Irps : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // Clears every setting and record left by a previous test.
        g_trace = Trace{};
        for (auto& f : m_lowerDriver.MajorFunction) f = LowerDispatch;
        for (auto& f : m_upperDriver.MajorFunction) f = UpperDispatch;
        ASSERT_EQ(IoCreateDevice(&m_lowerDriver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &m_lower), STATUS_SUCCESS);
        // The extension is one PDEVICE_OBJECT wide, just enough for the lower device pointer
        // stored below and read by UpperDispatch.
        ASSERT_EQ(IoCreateDevice(&m_upperDriver, sizeof(PDEVICE_OBJECT), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE,
                                 &m_upper),
                  STATUS_SUCCESS);
        // Attaching returns the device attached to, here the lower one, and gives the upper device
        // a StackSize one more than the lower's, which is 2.
        EXPECT_EQ(IoAttachDeviceToDeviceStack(m_upper, m_lower), m_lower);
        *static_cast<PDEVICE_OBJECT*>(m_upper->DeviceExtension) = m_lower;
        EXPECT_EQ(m_upper->StackSize, 2);
    }

    void TearDown() override
    {
        // The upper device is detached from the lower one before either is deleted.
        IoDetachDevice(m_lower);
        IoDeleteDevice(m_upper);
        IoDeleteDevice(m_lower);
        KernelTest::TearDown();
    }

    // Allocates one location per device in the stack. The next location, which the upper driver
    // will see as its current one, gets the major function and the creator's completion routine.
    PIRP NewIrp()
    {
        PIRP irp = IoAllocateIrp(m_upper->StackSize, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, CreatorCompletion, nullptr, TRUE, TRUE, TRUE);
        return irp;
    }

    DRIVER_OBJECT m_lowerDriver{};
    DRIVER_OBJECT m_upperDriver{};
    PDEVICE_OBJECT m_lower = nullptr;
    PDEVICE_OBJECT m_upper = nullptr;
};

// The lower driver completes at once, so both routines run inside IoCallDriver. Upper runs first
// with its own device, and neither routine sees a pending return.
TEST_F(Irps, CompletionRoutinesRunBottomUpWithTheDeviceOfTheDriverThatSetThem)
{
    PIRP irp = NewIrp();
    EXPECT_EQ(IoCallDriver(m_upper, irp), STATUS_SUCCESS);
    ASSERT_EQ(g_trace.routines.size(), 2u);
    EXPECT_STREQ(g_trace.routines[0].first, "upper");
    EXPECT_EQ(g_trace.routines[0].second, m_upper);
    EXPECT_STREQ(g_trace.routines[1].first, "creator");
    EXPECT_EQ(g_trace.routines[1].second, nullptr) << "no device above the creator";
    EXPECT_EQ(g_trace.pendingSeen, (std::vector<BOOLEAN>{FALSE, FALSE}));
    IoFreeIrp(irp);
}

// IoCallDriver returns STATUS_PENDING before any routine has run. The test then completes the held
// IRP as the lower driver would, and both routines see PendingReturned TRUE.
TEST_F(Irps, PendingIsSeenByEveryRoutineAbove)
{
    g_trace.lowerPends = true;
    PIRP irp = NewIrp();
    EXPECT_EQ(IoCallDriver(m_upper, irp), STATUS_PENDING);
    EXPECT_TRUE(g_trace.routines.empty());
    g_trace.held->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(g_trace.held, IO_NO_INCREMENT);
    EXPECT_EQ(g_trace.pendingSeen, (std::vector<BOOLEAN>{TRUE, TRUE}));
    IoFreeIrp(irp);
}

// Completion stops after the upper routine, with the upper location current again. A second
// IoCompleteRequest, made as the upper driver, resumes completion with the creator's routine.
TEST_F(Irps, MoreProcessingRequiredStopsTheCompletionUntilTheDriverCompletesAgain)
{
    g_trace.upperClaims = true;
    PIRP irp = NewIrp();
    IoCallDriver(m_upper, irp);
    ASSERT_EQ(g_trace.routines.size(), 1u);
    EXPECT_EQ(IoGetCurrentIrpStackLocation(irp)->DeviceObject, m_upper) << "back in the upper driver's location";
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    ASSERT_EQ(g_trace.routines.size(), 2u);
    EXPECT_STREQ(g_trace.routines[1].first, "creator");
    IoFreeIrp(irp);
}

// A one-location IRP goes straight to the lower device, with a routine that asks for success only.
// The lower driver fails it, so the routine is skipped, and completion runs to the end because
// nothing returned STATUS_MORE_PROCESSING_REQUIRED.
TEST_F(Irps, RoutinesRunOnlyForTheOutcomesTheyAskedFor)
{
    g_trace.lowerStatus = STATUS_INVALID_PARAMETER;
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    IoSetCompletionRoutine(irp, CreatorCompletion, nullptr, TRUE, FALSE, FALSE);
    EXPECT_EQ(IoCallDriver(m_lower, irp), STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(g_trace.routines.empty()) << "success only; the IRP failed";
    // Nobody kept the IRP: the kernel freed it.
}

// The first IoCancelIrp takes the routine and calls it, returning TRUE. The second finds no
// routine and returns FALSE. The routine's release of the cancel lock brings the thread back to
// PASSIVE_LEVEL, and the test then completes the IRP with STATUS_CANCELLED.
TEST_F(Irps, CancelCallsTheCancelRoutineOnce)
{
    g_trace.lowerPends = true;
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    IoCallDriver(m_lower, irp);
    IoSetCancelRoutine(irp, CancelHeld);
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_FALSE(IoCancelIrp(irp)) << "the routine was taken";
    ASSERT_EQ(g_trace.routines.size(), 1u);
    EXPECT_EQ(g_trace.routines[0].second, m_lower);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    irp->IoStatus.Status = STATUS_CANCELLED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// Completing with STATUS_PENDING while a cancel routine is still set breaks two rules at once.
// Both are taken here, so TearDown does not count them as failures.
TEST_F(Irps, CompletingWithACancelRoutineOrAsPendingIsReported)
{
    g_trace.lowerPends = true;
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    IoCallDriver(m_lower, irp);
    IoSetCancelRoutine(irp, CancelHeld);
    irp->IoStatus.Status = STATUS_PENDING;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    const std::vector<std::string> seen = TakeViolations();
    EXPECT_TRUE(Mentions(seen, "with status STATUS_PENDING"));
    EXPECT_TRUE(Mentions(seen, "still has a cancel routine"));
}

}  // namespace
}  // namespace ntos::test
