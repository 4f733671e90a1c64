// Kernel services a driver uses from its dispatch routines: waits on the manual clock, system
// threads, user views of a buffer per process, probing of user addresses.
#include "MachineFixture.h"
#include "Waiters.h"

#include "platform/Clock.h"

#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace ntos::test {
namespace {

using namespace testdriver;

// The status the driver's probes raise, as the signed value the user side returns.
constexpr int32_t kAccessViolation = static_cast<int32_t>(0xC0000005);

class SystemServices : public MachineTest {
protected:
    // Each test boots the machine and opens the device, so every test starts with a driver and a
    // file of its own.
    void SetUp() override
    {
        MachineTest::SetUp();
        ASSERT_EQ(Boot(), 0);
        m_file = Open();
    }

    void TearDown() override
    {
        user::Close(m_file);
        MachineTest::TearDown();
    }

    // Returns the user address of the caller's new view, or 0 when the request failed.
    uint64_t MapView()
    {
        uint64_t address = 0;
        EXPECT_EQ(Control(m_file, kMapView, nullptr, 0, &address, sizeof(address))->returned, 0);
        return address;
    }

    // Passes the address through as a plain number, so the driver probes it exactly as given; the
    // result is the status the request completed with.
    int32_t Probe(const void* address, uint32_t length, bool write)
    {
        const ProbeRequest rq{reinterpret_cast<uint64_t>(address), length, write ? 1u : 0u};
        return Control(m_file, kProbe, &rq, sizeof(rq), nullptr, 0)->returned;
    }

    user::FileRef m_file = nullptr;
};

// The wait holds a relative timeout of 5 ms in 100 ns units, and the manual clock moves in
// nanoseconds: 4 ms leave it waiting, and 1 ms more ends it.
TEST_F(SystemServices, TimedWaitEndsOnlyWhenTheManualClockReachesIt)
{
    int32_t waitStatus = -1;
    std::thread waiter([&] {
        const int64_t timeout = -50000;  // 5 ms
        Control(m_file, kWait, &timeout, sizeof(timeout), &waitStatus, sizeof(waitStatus));
    });
    // Advancing before the waiter has set its deadline would let the wait start after the advance
    // and never end.
    ASSERT_TRUE(AwaitKernelWaiters(1));
    plat::Clock::Advance(4000000);
    Linger();
    EXPECT_EQ(waitStatus, -1) << "still waiting after 4 ms";
    plat::Clock::Advance(1000000);
    waiter.join();
    EXPECT_EQ(waitStatus, 0x102) << "STATUS_TIMEOUT";
}

TEST_F(SystemServices, SignalledEventEndsTheWait)
{
    // The event is set before any wait. The first wait consumes it, so a zero-timeout poll right
    // after finds it unsignalled.
    EXPECT_EQ(Control(m_file, kSetEvent, nullptr, 0, nullptr, 0)->returned, 0);
    const int64_t timeout = -10000000;
    int32_t waitStatus = -1;
    Control(m_file, kWait, &timeout, sizeof(timeout), &waitStatus, sizeof(waitStatus));
    EXPECT_EQ(waitStatus, 0) << "a synchronization event let the wait through";
    // A zero timeout only polls and returns at once.
    const int64_t poll = 0;
    Control(m_file, kWait, &poll, sizeof(poll), &waitStatus, sizeof(waitStatus));
    EXPECT_EQ(waitStatus, 0x102) << "and reset itself";
}

TEST_F(SystemServices, SystemThreadWaitsOnTheManualClockAndEndsWhenTold)
{
    ASSERT_EQ(Control(m_file, kStartThread, nullptr, 0, nullptr, 0)->returned, 0);
    auto rounds = [&] {
        uint32_t n = 0;
        Control(m_file, kThreadRounds, nullptr, 0, &n, sizeof(n));
        return n;
    };
    // Each round lets the thread block, checks that no round has run yet, moves the clock one tick
    // and checks that exactly one more round ran; three rounds give the total of 3 checked after
    // the stop.
    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(SettleSystemThreads());
        EXPECT_EQ(rounds(), i - 1) << "its 100 us wait lasts a whole 1 ms tick";
        plat::Clock::Advance(1000000);
        ASSERT_TRUE(SettleSystemThreads());
        EXPECT_EQ(rounds(), i) << "the round the advance set off has run";
    }
    uint32_t total = 0;
    ASSERT_EQ(Control(m_file, kStopThread, nullptr, 0, &total, sizeof(total))->returned, 0);
    EXPECT_EQ(total, 3u);
}

TEST_F(SystemServices, EachProcessGetsItsOwnViewOfTheBuffer)
{
    // Views belong to the process the calling thread is set to. Switching processes between the
    // calls gives two separate mappings of the one shared buffer.
    SetThreadProcess(100);
    const uint64_t first = MapView();
    ASSERT_NE(first, 0u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(first)[100], kSharedFill);

    SetThreadProcess(200);
    const uint64_t second = MapView();
    ASSERT_NE(second, 0u);
    EXPECT_NE(second, first);
    // A write through the second view is read back through the first.
    reinterpret_cast<uint8_t*>(second)[5] = 0x11;
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(first)[5], 0x11) << "both views show the same memory";

    // Unmapping another process's view is reported as a violation. The view stays mapped, so
    // process 200 unmaps it below.
    SetThreadProcess(100);
    Control(m_file, kUnmapView, &second, sizeof(second), nullptr, 0);
    EXPECT_TRUE(HasViolation(Violations(), "view of process 200 from process 100"));

    SetThreadProcess(200);
    Control(m_file, kUnmapView, &second, sizeof(second), nullptr, 0);
    // Probing the old view from its own process now fails as the driver's probe would on any
    // unmapped address.
    EXPECT_EQ(Probe(reinterpret_cast<void*>(second), 4, false), kAccessViolation) << "an unmapped view is gone";
    SetThreadProcess(100);
    Control(m_file, kUnmapView, &first, sizeof(first), nullptr, 0);
}

TEST_F(SystemServices, ProbeRefusesWhatTheCallerMayNotTouch)
{
    // A successful write probe makes the driver store kProbeMark at the address, which proves it
    // reached the caller's memory.
    uint32_t mine = 0;
    EXPECT_EQ(Probe(&mine, sizeof(mine), true), 0);
    EXPECT_EQ(mine, kProbeMark);

    const long page = sysconf(_SC_PAGESIZE);
    void* readOnly = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Inaccessible rather than unmapped: no other thread's mapping can take its place.
    void* gone = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Each row names the case, the address probed for 4 bytes, whether for writing, and the status
    // expected.
    const struct {
        const char* name;
        const void* address;
        bool write;
        int32_t status;
    } rows[] = {
        {"null", nullptr, false, kAccessViolation},
        {"inaccessible", gone, false, kAccessViolation},
        {"read-only for reading", readOnly, false, 0},
        {"read-only for writing", readOnly, true, kAccessViolation},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Probe(row.address, 4, row.write), row.status);
    }
    // Pins how the user side turns this status into a Win32 error code.
    EXPECT_EQ(user::NtStatusToWin32Error(kAccessViolation), 998u);
    munmap(gone, page);
    munmap(readOnly, page);
}

}  // namespace
}  // namespace ntos::test
