/*
 * Tests the real-time status buffer that the driver maps into the caller's process on
 * DF_AV_GET_RTS_MEMPTR. The fixture opens one file per test, maps the buffer through that handle,
 * and switches per-node rebuilding with DF_AV_SET_RTS_MODE. Tests then step the simulated machine
 * and its threads until the mapped words match the card. Mapped() probes a view's page, so tests
 * can see when a view is replaced or removed with its handle.
 */
#include "DriverTest.h"

#include "ntos/Machine.h"

#include "Requests.h"
#include "SharedRecords.h"

#include <sys/mman.h>

namespace {

// A process id other than the default 0, for requests sent as a second process.
constexpr uint32_t kOtherProcess = 4242;

// Rounds the address down to its 4096-byte page, e.g. 0x7f001234 to 0x7f001000, and asks msync
// about that page. msync fails with ENOMEM on an unmapped range, so success means the page is
// still mapped. Only the first page of the view is probed.
bool Mapped(const void* address)
{
    const auto page = reinterpret_cast<uintptr_t>(address) & ~static_cast<uintptr_t>(4095);
    return msync(reinterpret_cast<void*>(page), 4096, MS_ASYNC) == 0;
}

class RtsBufferTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        file = Open();
    }
    void TearDown() override
    {
        // Back to process 0, so a test that switched to kOtherProcess and stopped early on a
        // failed ASSERT does not leave later tests running as that process.
        ntos::SetThreadProcess(0);
        DriverTest::TearDown();
    }

    // The request's slot points at a local pointer that the driver fills with the view's user
    // address. A nullptr result means nothing was written, which callers assert against.
    const TRtsBuffer* Map(ntos::user::FileRef f)
    {
        void* address = nullptr;
        const Sent sent = Request(f, {DF_AV_GET_RTS_MEMPTR, Ptr(&address)});
        EXPECT_EQ(sent.dispatch, STATUS_SUCCESS);
        return static_cast<const TRtsBuffer*>(address);
    }
    // Enable is passed as given; 1 and 0 are accepted, and 2 is refused further down.
    void Mode(uint32_t node, uint32_t enable) { Request(file, {DF_AV_SET_RTS_MODE, node, enable}); }

    ntos::user::FileRef file = nullptr;
};

TEST_F(RtsBufferTest, EachProcessHasOneViewThatGoesWithItsHandle)
{
    const TRtsBuffer* first = Map(file);
    ASSERT_NE(first, nullptr);
    const TRtsBuffer* again = Map(file);
    ASSERT_NE(again, nullptr);
    // Each call maps a fresh view at a new address and unmaps the previous one of the same
    // process.
    EXPECT_NE(again, first);
    EXPECT_FALSE(Mapped(first)) << "asking again replaces the process's view";

    ntos::SetThreadProcess(kOtherProcess);
    auto otherFile = Open();
    const TRtsBuffer* other = Map(otherFile);
    ASSERT_NE(other, nullptr);
    // Views belong to processes: the second process's mapping leaves the first process's view in
    // place, and closing its handle unmaps only its own view.
    EXPECT_TRUE(Mapped(again)) << "another process's request leaves this view alone";
    Close(otherFile);
    EXPECT_FALSE(Mapped(other));
    ntos::SetThreadProcess(0);
    EXPECT_TRUE(Mapped(again));
    // Nothing has been enabled yet, so no servo bit is set.
    EXPECT_EQ(again->dwServoNodeMask, 0u);
}

TEST_F(RtsBufferTest, RebuildsTheMasksAndServoWordsOfEnabledNodes)
{
    const TRtsBuffer* rts = Map(file);
    ASSERT_NE(rts, nullptr);
    Mode(0, 1);
    Mode(4, 1);
    EXPECT_TRUE(Has(Prints(), "KavrinDevice::WDMKVR_ApiSetRtsMode : dwNodeId[4], dwIsEnable[1]\n"));
    // With nodes 0 and 4 enabled, node 0 shows up only in the servo mask (bit 0, value 1) and node
    // 4 in the PM and DIO masks (bit 4, value 0x10).
    ASSERT_TRUE(StepUntilThreads([&] { return rts->dwServoNodeMask == 1u; }, 100));
    EXPECT_EQ(rts->dwPmNodeMask, 1u << 4);
    EXPECT_EQ(rts->dwDioNodeMask, 1u << 4);
    EXPECT_EQ(rts->Servo[0].dwReserved, 0u);
    EXPECT_EQ(rts->Servo[0].dwStatusBits & 0xFFF00002u, 0u);

    // Mode 0 for every node ends the rebuilding: the words keep their last values.
    Mode(0, 0);
    Mode(4, 0);
    Step(5);
    // Disabling every node leaves the mask at its last value instead of clearing it.
    EXPECT_EQ(rts->dwServoNodeMask, 1u);
    // Out-of-range enable values come back as ERR_OUT_OF_RANGE in the first reply word, from both
    // the mode and the enable request.
    EXPECT_EQ(Request(file, {DF_AV_SET_RTS_MODE, 1, 2}).Word(0), ERR_OUT_OF_RANGE);
    EXPECT_EQ(Request(file, {DF_AV_SET_RTS_ENABLE, 3}).Word(0), ERR_OUT_OF_RANGE);
}

TEST_F(RtsBufferTest, ServoWordsFollowTheNodeLayoutOfTheRealTimeData)
{
    const TRtsBuffer* rts = Map(file);
    ASSERT_NE(rts, nullptr);
    Mode(0, 1);
    Mode(2, 1);
    ASSERT_EQ(static_cast<uint32_t>(Request(file, {DF_GN_SET_SERVO_ON, 2, 1}).Word(0)), DSP_REPLY_OK);
    ASSERT_EQ(static_cast<uint32_t>(Request(file, {DF_SX_MOVE_START, 2, 500}).Word(0)), DSP_REPLY_OK);
    // Node 2's data lies behind nodes 0 and 1: its words must show its own move, node 0's none.
    ASSERT_TRUE(StepUntilThreads([&] { return !Card().Axis(2).moving && rts->Servo[2].nCounter[0] == 500; }, 3000));
    EXPECT_EQ(rts->Servo[2].nCounter[0], Card().Axis(2).counter0);
    EXPECT_EQ(rts->Servo[0].nCounter[0], 0);
    EXPECT_EQ(rts->Servo[2].dwStatusBits & 0x80u, 0x80u) << "servo on";
    EXPECT_EQ(rts->Servo[0].dwStatusBits & 0x80u, 0u);
    // 0x5 is bits 0 and 2, the two nodes enabled above.
    EXPECT_EQ(rts->dwServoNodeMask, 0x5u);
}

TEST_F(RtsBufferTest, PulseOutputSlotsHoldTheNodesChannelsAsTheStatusReadsGiveThem)
{
    constexpr uint32_t kIoNode = 4, kFirstPulseSlot = 7, kSecondPulseSlot = 8;
    const TRtsBuffer* rts = Map(file);
    ASSERT_NE(rts, nullptr);
    Mode(kIoNode, 1);
    // The node table is fetched into the driver before the pulse-output channels of node 4 are
    // addressed.
    ASSERT_EQ(static_cast<uint32_t>(Request(file, {DF_NETIO_GN_GET_NODE_INFO_TO_DRIVER, 0}).Word(0)), DSP_REPLY_OK);
    ASSERT_EQ(static_cast<uint32_t>(Request(file, {DF_NETIO_PM_GN_SET_SERVO_ON, kIoNode, 1, 1}).Word(0)), DSP_REPLY_OK);
    ASSERT_EQ(static_cast<uint32_t>(Request(file, {DF_NETIO_PM_SX_MOVE_START, kIoNode, 1, 300}).Word(0)), DSP_REPLY_OK);
    // Channel 1 is the channel that receives the servo-on and the 300-pulse move; channel 0 stays
    // idle for comparison.
    const TRtsPmChannel& moved = rts->Pm[kIoNode].Slot[kFirstPulseSlot].Channel[1];
    ASSERT_TRUE(StepUntilThreads([&] { return (moved.dwState & 0xF) == 0 && moved.nCount[0] == 300; }, 20000));

    int32_t count = 0;
    Request(file, {DF_NETIO_PM_ST_GET_COUNT, kIoNode, 1, 0, Ptr(&count)});
    EXPECT_EQ(moved.nCount[0], count);
    int32_t mio = 0;
    Request(file, {DF_NETIO_PM_ST_READ_MIO_STATUS, kIoNode, 1, Ptr(&mio)});
    // At rest the state word is bit 0x10 plus the low 16 bits of the MIO status shifted up by 5,
    // e.g. mio 0x0003 gives 0x10 | 0x60 = 0x70; its low four bits are 0.
    EXPECT_EQ(moved.dwState, 0x10u | (static_cast<uint32_t>(mio) & 0xFFFF) << 5) << "at rest, servo on";
    const TRtsPmChannel& idle = rts->Pm[kIoNode].Slot[kFirstPulseSlot].Channel[0];
    EXPECT_EQ(idle.dwState & 0x1Fu, 0u) << "servo off";
    EXPECT_EQ(idle.nCount[0], 0);
    // Every pulse-output slot of a node holds the same two channels; other slots are not written.
    Step(1);
    EXPECT_EQ(rts->Pm[kIoNode].Slot[kSecondPulseSlot].Channel[1].nCount[0], 300);
    EXPECT_EQ(rts->Pm[kIoNode].Slot[0].Channel[1].nCount[0], 0);
}

}  // namespace
