/*
 * Tests a board's communication settings. A new comm period takes effect only after a
 * control-register restart, and it then sets how far a cycle moves and how long a step lasts. The
 * comm state rung in by the host is mirrored in the data area, and a reset stops axes at once.
 */
#include "BoardHost.h"

#include "platform/Clock.h"

namespace {

using namespace boardtest;

using NetworkControl = BoardTest;

TEST_F(NetworkControl, NewCommPeriodTakesEffectAfterAResetAndTheCycleFollowsIt)
{
    EXPECT_EQ(host.Send(198, {0}, 2), (std::vector<uint32_t>{kReplyOk, 1000}));
    // Zero, 99 and 100001 lie outside 100 to 100000, and each is refused.
    for (uint32_t refused : {0u, 99u, 100001u}) EXPECT_EQ(host.Status(200, {refused}), 0x50000011u) << refused;
    EXPECT_EQ(host.Status(200, {2000}), kReplyOk);
    EXPECT_EQ(host.Send(198, {0}, 2)[1], 1000u) << "the running period stays until the restart";

    // Setting and then clearing 0x10 in the control register restarts the card, which then runs at
    // the stored period.
    card.Write32(kRegs, kControl, 0x10);
    card.Write32(kRegs, kControl, 0);
    EXPECT_EQ(host.Send(198, {0}, 2)[1], 2000u);

    // A velocity move at the working speed goes twice as far in one cycle of the longer period.
    host.Send(6, {0, 1});
    host.Send(50, {0, 2, 0, 0, 400000, 0, 0});
    host.Send(66, {0, 0});
    const int32_t before = host.Counter0(0);
    const uint64_t startNs = plat::Clock::NowNs();
    machine.Step();
    // 400000 pulses/s over a 2000 µs cycle is 800 pulses; at the old 1000 µs period it would have
    // been 400.
    EXPECT_EQ(host.Counter0(0) - before, 800);
    EXPECT_EQ(plat::Clock::NowNs() - startNs, 2000000u) << "a step lasts the period the card runs at";
}

TEST_F(NetworkControl, CommStateIsReportedAndARestartDropsTheServos)
{
    host.Ring(2, {0, 0, 0x1234});
    machine.Step(2);
    EXPECT_EQ(host.Data(0), 0x1234u);
    EXPECT_EQ(host.Data(4), 0x34u);
    EXPECT_EQ((host.Dpram(8) >> 8) & 0xFF, 0x34u);

    host.Send(6, {1, 1});
    host.Send(66, {1, 0});
    host.Ring(2, {0, 3, 0xFFFFFFFF});
    machine.Step(2);
    EXPECT_EQ(host.Dpram(kDeferredReply), 0u);
    EXPECT_FALSE(card.Axis(1).servoOn);
    EXPECT_FALSE(card.Axis(1).moving);
    EXPECT_EQ(host.Data(0), 1u);
}

TEST_F(NetworkControl, ResetDeviceStopsEveryAxisAtOnce)
{
    for (uint32_t axis : {0u, 3u}) {
        host.Send(6, {axis, 1});
        host.Send(66, {axis, 1});
    }
    machine.Step();
    // The reset is taken at once, with no cycle run, and the servo stays on.
    host.Ring(16, {0x8});
    EXPECT_FALSE(card.Axis(0).moving);
    EXPECT_FALSE(card.Axis(3).moving);
    EXPECT_TRUE(card.Axis(3).servoOn);
}

}  // namespace
