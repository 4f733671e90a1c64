// The PnP manager: loading the driver, AddDevice and start per card with its resources, removal and
// unload at shutdown.
#include <wdm.h>

#include "MachineFixture.h"
#include "Waiters.h"

#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace ntos::test {
namespace {

using namespace testdriver;

class Boot : public MachineTest {};

TEST_F(Boot, StartsEveryCardAndEnablesItsInterfaceInOrder)
{
    // Two cards; 0 is the success status.
    ASSERT_EQ(MachineTest::Boot(2), 0);
    EXPECT_TRUE(MachineRunning());
    const std::vector<std::string> paths = Interfaces();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].rfind("\\\\?\\", 0), 0u);
    EXPECT_NE(paths[0].find("{a0b1c2d3-1234-4a5b-8c9d-0e1f2a3b4c5d}"), std::string::npos);
    for (unsigned card = 0; card < 2; ++card) {
        user::FileRef file = Open(card);
        Counters counters{};
        // The driver's unit number follows card order: card 0 is unit 0, card 1 is unit 1.
        EXPECT_EQ(Control(file, kCounters, nullptr, 0, &counters, sizeof(counters))->returned, 0);
        EXPECT_EQ(counters.unit, card);
        user::Close(file);
    }
    const std::vector<std::string> prints = TakeDebugPrints();
    // DriverEntry prints first, then AddDevice once per card in order.
    ASSERT_GE(prints.size(), 3u);
    EXPECT_EQ(prints[0], "TestDriver: DriverEntry with a registry path\n");
    EXPECT_EQ(prints[1], "TestDriver: AddDevice unit 0\n");
    EXPECT_EQ(prints[2], "TestDriver: AddDevice unit 1\n");
}

// Threads that enumerate at once: the first runs the boot hook, the others wait for its machine,
// whether they come before the hook boots or while the machine is coming up.
TEST_F(Boot, ThreadsThatEnumerateTogetherAllFindTheCardsOfTheOneBoot)
{
    // Four early threads enter before the boot; the other eight wait until the hook sets booting,
    // so they arrive while the machine comes up.
    constexpr int kEarly = 4, kThreads = 12, kCards = 8;
    std::atomic<int> arrived{0};
    std::atomic<bool> booting{false};
    std::atomic<int> boots{0};
    // Counts boots and delays the boot until the early threads have arrived, with a 20 s real-time
    // bound.
    user::SetBootHook([&] {
        ++boots;
        // A slow start: the early ones are on their way in before the boot.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (arrived < kEarly && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        booting = true;
        EXPECT_EQ(MachineTest::Boot(kCards), 0);
    });
    // Each thread's interface count; all twelve must see all eight cards.
    std::atomic<int> found[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            if (t >= kEarly)
                while (!booting) std::this_thread::yield();
            ++arrived;
            found[t] = static_cast<int>(Interfaces().size());
        });
    for (std::thread& t : threads) t.join();
    user::SetBootHook({});
    // One boot however many threads enumerated.
    EXPECT_EQ(boots, 1);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(found[t], kCards) << "thread " << t;
}

TEST_F(Boot, EveryCardCatchesUpDuringAStall)
{
    ASSERT_EQ(MachineTest::Boot(2), 0);
    const unsigned before[2] = {m_cards[0]->Settles(), m_cards[1]->Settles()};
    // A 1 microsecond stall must let each card settle exactly once more.
    KeStallExecutionProcessor(1);
    EXPECT_EQ(m_cards[0]->Settles(), before[0] + 1);
    EXPECT_EQ(m_cards[1]->Settles(), before[1] + 1);
}

TEST_F(Boot, HandsTheCardsResourcesToTheStart)
{
    ASSERT_EQ(MachineTest::Boot(2), 0);
    user::FileRef file = Open(1);
    Resources r{};
    ASSERT_EQ(Control(file, kResources, nullptr, 0, &r, sizeof(r))->returned, 0);
    const HwResources& card = m_cards[1]->Resources();
    // Five memory windows, each start and length matching the card's resources in the same order.
    ASSERT_EQ(r.memoryCount, 5u);
    for (unsigned w = 0; w < 5; ++w) {
        EXPECT_EQ(r.memoryStart[w], card.memory[w].physical);
        EXPECT_EQ(r.memoryLength[w], card.memory[w].length);
    }
    EXPECT_EQ(r.portBase, card.portBase);
    EXPECT_EQ(r.portLength, card.portLength);
    EXPECT_EQ(r.vector, card.interruptVector);
    EXPECT_EQ(r.rawLevel, card.interruptLevel);
    EXPECT_GT(r.irql, 2u) << "a device IRQL lies above DISPATCH_LEVEL";
    user::Close(file);
}

TEST_F(Boot, StartFailsWhenTheCardHasNoInterrupt)
{
    // 0xC000000D is STATUS_INVALID_PARAMETER: the start fails when the card has no interrupt, yet
    // the machine stays up.
    EXPECT_EQ(static_cast<uint32_t>(MachineTest::Boot(1, false)), 0xC000000Du);
    EXPECT_TRUE(MachineRunning());
    EXPECT_TRUE(Interfaces().empty()) << "a device that failed to start is removed";
}

TEST_F(Boot, ACardWhoseDeviceCannotBeCreatedIsLeftOut)
{
    // One device creation fails, so the boot reports 0xC000009A (STATUS_INSUFFICIENT_RESOURCES)
    // and one interface remains.
    FailDeviceCreations(1);
    EXPECT_EQ(static_cast<uint32_t>(MachineTest::Boot(2)), 0xC000009Au);
    ASSERT_EQ(Interfaces().size(), 1u);
    user::FileRef file = Open(0);
    Counters counters{};
    Control(file, kCounters, nullptr, 0, &counters, sizeof(counters));
    EXPECT_EQ(counters.unit, 0u) << "the failed AddDevice used no unit number";
    user::Close(file);
}

TEST_F(Boot, ShutdownRemovesDevicesAndUnloads)
{
    ASSERT_EQ(MachineTest::Boot(2), 0);
    user::FileRef file = Open(0);
    ShutdownMachine();
    EXPECT_FALSE(MachineRunning());
    EXPECT_TRUE(Interfaces().empty());
    const std::vector<std::string> prints = TakeDebugPrints();
    ASSERT_FALSE(prints.empty());
    EXPECT_EQ(prints.back(), "TestDriver: Unload\n");
    user::Close(file);  // the handle died with the machine: nothing happens
    // 0xC0000008 is STATUS_INVALID_HANDLE: the dead handle reaches no driver.
    EXPECT_EQ(Control(file, kEcho, nullptr, 0, nullptr, 0)->returned, static_cast<int32_t>(0xC0000008));
}

// The stop completes the last request of an open file at DISPATCH_LEVEL, so the file's close comes
// later from a worker: it must still reach the device before the device is deleted.
TEST_F(Boot, ShutdownClosesAFileWhoseLastRequestTheStopCompletesBeforeRemovingItsDevice)
{
    ASSERT_EQ(MachineTest::Boot(2), 0);
    user::FileRef file = Open(1);
    uint32_t out = 0;
    // The request stays pending (0x103, STATUS_PENDING) until the device stops.
    const std::shared_ptr<Call> call = Control(file, kPendUntilStop, nullptr, 0, &out, sizeof out);
    EXPECT_EQ(call->returned, 0x103);
    TakeDebugPrints();
    ShutdownMachine();
    EXPECT_TRUE(call->completed);
    // 0xC0000120 is STATUS_CANCELLED, the stop's completion status.
    EXPECT_EQ(call->status, static_cast<int32_t>(0xC0000120));
    // No print may report files still open when the device is removed.
    for (const std::string& print : TakeDebugPrints()) EXPECT_EQ(print.find("files open"), std::string::npos) << print;
}

// Another thread's device control still in its dispatch routine keeps the devices up until it
// returns, as a request in flight keeps its file.
TEST_F(Boot, ShutdownWaitsForADeviceControlStillInItsDispatchRoutine)
{
    ASSERT_EQ(MachineTest::Boot(), 0);
    user::FileRef file = Open();
    int32_t waitStatus = -1;
    std::thread caller([&] {
        // Negative NT timeouts are relative, in 100 ns units: -50000 is 5 ms.
        const int64_t timeout = -50000;  // 5 ms
        Control(file, kWait, &timeout, sizeof(timeout), &waitStatus, sizeof(waitStatus));
    });
    // The caller is blocked in the kernel wait, so the dispatch routine is in progress when
    // shutdown starts.
    ASSERT_TRUE(AwaitKernelWaiters(1));
    std::thread shutdown([] { ShutdownMachine(); });
    // Gives shutdown time to go as far as it can; the device must still be present.
    Linger();
    EXPECT_EQ(Interfaces().size(), 1u) << "the device stopped under the dispatch routine";
    // 5 ms of manual time ends the wait with STATUS_TIMEOUT, so the dispatch routine returns and
    // shutdown can finish.
    plat::Clock::Advance(5000000);
    caller.join();
    shutdown.join();
    EXPECT_EQ(waitStatus, 0x102) << "STATUS_TIMEOUT";
    EXPECT_FALSE(MachineRunning());
    user::Close(file);
}

TEST_F(Boot, ReportsPoolTheDriverLeftAtUnload)
{
    ASSERT_EQ(MachineTest::Boot(), 0);
    user::FileRef file = Open();
    EXPECT_EQ(Control(file, kLeakPool, nullptr, 0, nullptr, 0)->returned, 0);
    // The pool tag is written reversed, so its bytes read 'Leak' as in the violation text.
    EXPECT_EQ(PoolAllocations('kaeL'), 1u);
    user::Close(file);
    ShutdownMachine();
    EXPECT_TRUE(HasViolation(Violations(), "pool left allocated at driver unload: tag 'Leak', 1 blocks, 32 bytes"));
    // Unload reports the left block and frees it.
    EXPECT_EQ(PoolAllocations('kaeL'), 0u);
}

TEST_F(Boot, ForwardsPowerIrpsToTheBus)
{
    ASSERT_EQ(MachineTest::Boot(), 0);
    // With one card, device 0 takes D3 (4) and D0 (1) by forwarding them to the bus; device 1 does
    // not exist, giving 0xC000000E (STATUS_NO_SUCH_DEVICE).
    EXPECT_EQ(SetDevicePower(0, 4), 0);
    EXPECT_EQ(SetDevicePower(0, 1), 0);
    EXPECT_EQ(static_cast<uint32_t>(SetDevicePower(1, 1)), 0xC000000Eu);
}

TEST_F(Boot, RefusesAModuleThatCannotBeLoaded)
{
    // A module path that cannot be loaded fails the boot, leaves no machine running and records a
    // violation.
    EXPECT_NE(BootMachine("/nonexistent/driver.sys", {}), 0);
    EXPECT_FALSE(MachineRunning());
    EXPECT_TRUE(HasViolation(Violations(), "cannot be loaded"));
}

}  // namespace
}  // namespace ntos::test
