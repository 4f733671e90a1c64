/*
 * Implements MachineTest. SetUp turns on the manual clock and discards earlier violations and
 * debug prints. Boot creates one TestCard per requested card and boots the test driver module over
 * them. Open looks up the driver's interfaces by its GUID and opens one card's path. Control
 * returns a shared Call that the completion callback fills in. TearDown shuts the machine down
 * before collecting violations, so rules broken during shutdown also fail the test.
 */
#include "MachineFixture.h"

#include "platform/Clock.h"

namespace ntos::test {

void MachineTest::SetUp()
{
    plat::Clock::SetManual(true);
    TakeViolations();
    TakeDebugPrints();
}

void MachineTest::TearDown()
{
    ShutdownMachine();
    EXPECT_FALSE(MachineRunning());
    const std::vector<std::string> left = TakeViolations();
    for (const std::string& v : left) ADD_FAILURE() << "kernel rule broken: " << v;
    plat::Clock::SetManual(false);
    SetThreadProcess(0);
}

int32_t MachineTest::Boot(unsigned count, bool withInterrupt)
{
    std::vector<HwDevice*> devices;
    for (unsigned i = 0; i < count; ++i) {
        // m_cards owns the cards and keeps them alive while the machine runs; BootMachine only
        // gets raw pointers. Cards from an earlier Boot call are kept, not replaced.
        m_cards.push_back(std::make_unique<TestCard>(i, withInterrupt));
        devices.push_back(m_cards.back().get());
    }
    return BootMachine(NTOS_TEST_DRIVER_MODULE, devices);
}

std::vector<std::string> MachineTest::Interfaces()
{
    // The empty braces zero data4; the driver's eight bytes are copied in separately because an
    // array member can't be set from another array in the initializer.
    user::Guid g{testdriver::kGuidData1, testdriver::kGuidData2, testdriver::kGuidData3, {}};
    std::copy(std::begin(testdriver::kGuidData4), std::end(testdriver::kGuidData4), g.data4);
    return user::EnumerateInterfaces(g);
}

user::FileRef MachineTest::Open(unsigned card)
{
    const std::vector<std::string> paths = Interfaces();
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value;
    // a card index past the interfaces yields nullptr.
    EXPECT_LT(card, paths.size());
    user::FileRef file = nullptr;
    if (card < paths.size()) {
        EXPECT_EQ(user::Open(paths[card], &file), 0);
    }
    return file;
}

std::shared_ptr<Call> MachineTest::Control(user::FileRef file, uint32_t code, const void* in, uint32_t inLen,
                                           void* out, uint32_t outLen)
{
    auto call = std::make_shared<Call>();
    // The callback holds the shared Call, so a pending IRP can complete after Control returns.
    // completed is stored last, after status and information are written.
    call->returned = user::DeviceControl(file, code, in, inLen, out, outLen, [call](int32_t status, uint64_t info) {
        EXPECT_FALSE(call->completed) << "completion reported twice";
        call->status = status;
        call->information = info;
        call->completed = true;
    });
    return call;
}

::testing::AssertionResult HasViolation(const std::vector<std::string>& violations, const std::string& text)
{
    for (const std::string& v : violations)
        if (v.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    // On no match, the failure message lists every violation seen, to show what was reported
    // instead.
    auto failure = ::testing::AssertionFailure() << "no violation mentions \"" << text << "\"; seen:";
    for (const std::string& v : violations) failure << "\n  " << v;
    return failure;
}

}  // namespace ntos::test
