// The driver class kit as the driver uses it: PnP start and removal with the device interface, the
// trace channel, power handling, and the driver-managed request queue.
#include "DriverTest.h"

#include "ntos/Machine.h"

#include "InterfaceGuid.h"
#include "Requests.h"

#include <cstring>

namespace {

// Lists the interface paths registered under the driver's interface GUID, copying sizeof(guid)
// bytes of it into the user-side Guid type.
std::vector<std::string> Interfaces()
{
    ntos::user::Guid guid;
    std::memcpy(&guid, &GUID_KAVRIN_INTERFACE, sizeof(guid));
    return ntos::user::EnumerateInterfaces(guid);
}

class KitTwoBoardsTest : public DriverTest {
protected:
    // Two board entries, so PnP starts two devices and two interfaces appear.
    board::MachineDescription Description() const override
    {
        board::MachineDescription d;
        d.boards.push_back(board::BoardDescription{1, 1, {}});
        d.boards.push_back(board::BoardDescription{2, 1, {}});
        return d;
    }
};

TEST_F(KitTwoBoardsTest, EachStartedDeviceHasItsInterfaceAndStopsBeforeRemoval)
{
    const auto paths = Interfaces();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(Interfaces(), paths) << "a stable order";
    Shutdown();
    const auto prints = Prints();
    // Two devices each run the clean-up once at stop and once at removal: four prints.
    EXPECT_EQ(Count(prints, "Kavrin: KavrinDevice::CleanUpThread++.  \n"), 4u) << "stop, then remove";
    EXPECT_TRUE(Has(prints, "Kavrin: KavrinDriver::Unload--.\n"));
}

TEST_F(DriverTest, TraceChannelWritesBehindItsPrefix)
{
    const auto prints = Prints();
    EXPECT_TRUE(HasPrefix(prints, "Kavrin: KavrinDriver::DriverEntry++. Compiled at "));
    EXPECT_TRUE(Has(prints, "Kavrin: KavrinDriver::DriverEntry--. STATUS 0\n"));
    EXPECT_TRUE(HasPrefix(prints, "Kavrin: KavrinDevice::OnStartDevice++.  IRP "));
    EXPECT_TRUE(HasSuffix(prints, ", STATUS 0\n"));
}

TEST_F(DriverTest, PowerRequestTurnsTheInterruptOffUntilTheNextOpen)
{
    constexpr unsigned kBridge = 0;
    constexpr uint32_t kIntcsr = 0x4C;
    Open();
    // Opening the device sets every bit of the 0x49 mask in the bridge's interrupt register.
    ASSERT_EQ(Card().Read32(kBridge, kIntcsr) & 0x49u, 0x49u);
    // Drains earlier prints so the checks below see only the power path.
    Prints();
    ntos::SetDevicePower(0, PowerDeviceD3);
    EXPECT_EQ(Card().Read32(kBridge, kIntcsr) & 0x49u, 0u) << "every enable bit cleared";
    EXPECT_EQ(Card().Read32(4, 8) & 0x80u, 0u) << "and the board's source 2 off";
    const auto prints = Prints();
    EXPECT_TRUE(HasPrefix(prints, "Kavrin: KavrinDevice::OnDeviceSleep++."));
    EXPECT_TRUE(HasPrefix(prints, "Kavrin: KavrinDevice::DefaultPower--."));
    ntos::SetDevicePower(0, PowerDeviceD0);
    // Waking to D0 leaves the interrupt off; only the next open turns it back on.
    EXPECT_EQ(Card().Read32(kBridge, kIntcsr) & 0x49u, 0u) << "power-up does not turn it on";
    Open();
    EXPECT_EQ(Card().Read32(kBridge, kIntcsr) & 0x49u, 0x49u);
}

TEST_F(DriverTest, CleanUpCancelsOnlyTheWaitingRequestsOfTheClosingFile)
{
    auto closing = Open();
    auto staying = Open();
    // With no deferred reply the first request stays in the DSP exchange, so later requests wait
    // in the driver's queue.
    Faults().noDeferredReply = true;
    const Sent current = Request(closing, {DF_ST_GET_TORQUE_LIMIT, 0, 0}, 8);
    const Sent waiting = Request(closing, {DF_ST_GET_TORQUE_LIMIT, 1, 0}, 8);
    const Sent other = Request(staying, {DF_ST_GET_TORQUE_LIMIT, 2, 0}, 8);
    ASSERT_EQ(waiting.dispatch, STATUS_PENDING);
    // The cleanup of this file only; the other file's waiting request must survive it.
    Close(closing);
    ASSERT_TRUE(waiting.Done());
    EXPECT_EQ(waiting.Status(), STATUS_CANCELLED);
    EXPECT_FALSE(current.Done()) << "the current request belongs to the DSP exchange";
    EXPECT_FALSE(other.Done());
    // Shutting down closes the other file (its waiting request is cancelled too), then the stop
    // completes the current one.
    Shutdown();
    // Every request is completed exactly once, whichever path completed it.
    for (const Sent* s : {&current, &waiting, &other}) EXPECT_EQ(s->state->completions, 1);
    EXPECT_EQ(other.Status(), STATUS_CANCELLED);
    EXPECT_EQ(current.Status(), STATUS_SUCCESS);
    // The stop completes the current request successfully, with DSP_REPLY_TIMEOUT in its first
    // reply word.
    EXPECT_EQ(current.Word(0), static_cast<int32_t>(DSP_REPLY_TIMEOUT));
}

}  // namespace
