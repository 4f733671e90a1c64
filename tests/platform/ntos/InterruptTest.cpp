// Level-triggered interrupt delivery in manual and real clock mode, masking by IRQL, the storm guard
// and register routing.
#include "MachineFixture.h"

#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace ntos::test {
namespace {

using namespace testdriver;

// Each test starts with one booted card and a file open on it.
class Interrupts : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        ASSERT_EQ(Boot(), 0);
        m_file = Open();
    }

    // Reads the driver's interrupt and DPC counters through the fixture's file.
    Counters Count()
    {
        Counters c{};
        Control(m_file, kCounters, nullptr, 0, &c, sizeof(c));
        return c;
    }

    user::FileRef m_file = nullptr;
};

TEST_F(Interrupts, RegisterAccessesReachTheirWindow)
{
    const RegisterAccess write{3, 0x10, 0xCAFEF00D};
    EXPECT_EQ(Control(m_file, kWriteRegister, &write, sizeof(write), nullptr, 0)->returned, 0);
    EXPECT_EQ(m_cards[0]->Register(3, 0x10), 0xCAFEF00Du);
    m_cards[0]->SetRegister(4, 0xFC, 0x600DBEEF);
    // Clears the access log so only the driver's read is seen next.
    m_cards[0]->TakeAccesses();
    const RegisterAccess read{4, 0xFC, 0};
    uint32_t value = 0;
    EXPECT_EQ(Control(m_file, kReadRegister, &read, sizeof(read), &value, sizeof(value))->returned, 0);
    EXPECT_EQ(value, 0x600DBEEFu);
    const std::vector<TestCard::Access> accesses = m_cards[0]->TakeAccesses();
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_FALSE(accesses[0].write);
    EXPECT_EQ(accesses[0].window, 4u);
    EXPECT_EQ(accesses[0].offset, 0xFCu);

    // Sets the port from the card side, then reads it back through the driver's port path.
    m_cards[0]->WritePort32(8, 0x77);
    const RegisterAccess port{0, 8, 0};
    EXPECT_EQ(Control(m_file, kReadPort, &port, sizeof(port), &value, sizeof(value))->returned, 0);
    EXPECT_EQ(value, 0x77u);
}

TEST_F(Interrupts, OutOfWindowAccessIsABrokenRule)
{
    // Offset kWindowBytes is one past the end of window 0.
    const RegisterAccess read{0, TestCard::kWindowBytes, 0};
    uint32_t value = 0;
    Control(m_file, kReadRegister, &read, sizeof(read), &value, sizeof(value));
    // The out-of-window read returns all ones.
    EXPECT_EQ(value, 0xFFFFFFFFu);
    EXPECT_TRUE(HasViolation(Violations(), "not inside a mapped device window"));
}

TEST_F(Interrupts, EachAssertionRunsTheIsrAndItsDpcOnce)
{
    // In manual mode each RaiseInterrupt runs the ISR and its DPC before returning, so both
    // counters rise by one per loop.
    for (int i = 1; i <= 3; ++i) {
        m_cards[0]->RaiseInterrupt();
        const Counters c = Count();
        EXPECT_EQ(c.interrupts, static_cast<uint32_t>(i));
        EXPECT_EQ(c.dpcs, static_cast<uint32_t>(i));
    }
}

TEST_F(Interrupts, AnInterruptAtTheSynchronizeIrqlWaitsForItToDrop)
{
    SynchronizedResult r{};
    Control(m_file, kSynchronized, nullptr, 0, &r, sizeof(r));
    // An IRQL above 2 (DISPATCH_LEVEL) shows the lock raised the IRQL to the device level.
    EXPECT_GT(r.irqlInside, 2u);
    EXPECT_EQ(r.interruptsInside, 0u) << "masked while the interrupt lock is held";
    EXPECT_EQ(r.interruptsAfter, 1u) << "delivered once the IRQL dropped";
}

TEST_F(Interrupts, UnclaimedAssertedLineTripsTheStormGuard)
{
    // With the status hidden the ISR finds nothing to claim, so the line stays asserted and the
    // storm guard stops delivery.
    m_cards[0]->HideStatus(true);
    m_cards[0]->RaiseInterrupt();
    EXPECT_TRUE(HasViolation(Violations(), "interrupt storm on card 0"));
    EXPECT_EQ(Count().interrupts, 0u);
    m_cards[0]->HideStatus(false);
    // Restores the status and acknowledges the card so the line is low before teardown.
    m_cards[0]->Write32(0, TestCard::kAck, 1);
}

TEST_F(Interrupts, RealModeDeliversOnTheRaisingThread)
{
    plat::Clock::SetManual(false);
    uint32_t out = 0;
    auto call = Control(m_file, kPend, nullptr, 0, &out, sizeof(out));
    ASSERT_EQ(call->returned, 0x103);
    // The value the pending request returns once the DPC completes it.
    m_cards[0]->SetRegister(0, TestCard::kData, 99);
    m_cards[0]->RaiseInterrupt();
    ASSERT_TRUE(call->completed) << "the ISR and its DPC ran before the line change returned";
    EXPECT_EQ(out, 99u);
    EXPECT_EQ(Count().dpcs, 1u);
}

TEST_F(Interrupts, RealModeCompletesEveryRequestOfManyThreads)
{
    plat::Clock::SetManual(false);
    // Four threads, each with its own file, send 100 pending requests and raise one interrupt
    // after each.
    constexpr int kThreads = 4, kRequests = 100;
    std::atomic<int> succeeded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            user::FileRef file = Open();
            for (int r = 0; r < kRequests; ++r) {
                uint32_t out = 0;
                auto call = Control(file, kPend, nullptr, 0, &out, sizeof(out));
                m_cards[0]->RaiseInterrupt();  // the DPC of the next interrupt completes every pending request
                // A 20 s real-time bound per request keeps a lost completion from hanging the
                // test.
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!call->completed && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                if (call->completed && call->status == 0) succeeded++;
            }
            user::Close(file);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(succeeded, kThreads * kRequests);
}

}  // namespace
}  // namespace ntos::test
