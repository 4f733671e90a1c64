/*
 * Checks how a board reports its motion lists in the host's data area: a ready mask at 32, two
 * list-state masks at 36 and 40, and 16-bit sequence ids packed two per word from 44. Each test
 * sends commands through host, runs cycles with machine.Step and reads the words back, so what a
 * reading shows depends on whether a cycle ran since the command.
 */
#include "BoardHost.h"

using namespace boardtest;

namespace {

class ListedMotion : public BoardTest {
protected:
    // Two ids share each 32-bit word, with the even list in the low half: list 15 reads the high
    // half of the word at 44 + 2 × 14 = 72, and list 3 reads the high half of the word at 48.
    uint16_t SeqId(unsigned list) { return uint16_t(host.Data(44 + 2 * (list & ~1u)) >> (16 * (list & 1))); }
};

TEST_F(ListedMotion, ReadyBitsDefaultToAllListsAndFollowTheKnob)
{
    machine.Step();
    EXPECT_EQ(host.Data(32), 0xFFFFu);
    card.FaultKnobs().listReadyBits = 0xFFF7;
    EXPECT_EQ(host.Data(32), 0xFFF7u) << "no cycle in between: the host's next read shows it";
}

TEST_F(ListedMotion, ListStatesAndSequenceIdsAsTheReadersSeeThem)
{
    host.Send(6, {1, 1});
    ASSERT_EQ(host.Status(164, {3, 0, 0b10}), kReplyOk);
    ASSERT_EQ(host.Status(172, {15, 0xBEEF}), kReplyOk);
    ASSERT_EQ(host.Status(168, {3, 0}), kReplyOk);
    machine.Step();
    EXPECT_EQ(host.Data(36), 1u << 3);
    EXPECT_EQ(host.Data(40), 1u << 3);
    EXPECT_EQ(SeqId(15), 0xBEEF);
    EXPECT_EQ(host.Data(72) >> 16, 0xBEEFu) << "list 15 at offset 74";

    host.Send(170, {3, 0});
    host.Send(62, {1, 100, 41});  // a replayed item carries its id last
    machine.Step();
    EXPECT_EQ(host.Data(40), 0u);
    EXPECT_EQ(SeqId(3), 41);
    EXPECT_EQ(host.Send(492, {0x10000 | 3}, 4), (std::vector<uint32_t>{kReplyOk, 1, 0, 0}));

    host.Send(166, {3});
    machine.Step();
    EXPECT_EQ(host.Data(36), 0u);
    // List 16 lies past the sixteen lists the 0xFFFF ready mask covers, so it gets the refusal
    // status also used for out-of-range values elsewhere.
    EXPECT_EQ(host.Status(164, {16, 0, 0}), 0x50000011u);
}

TEST_F(ListedMotion, StartedListIsReadyWhileItRunsAndItsAxesRest)
{
    host.Send(6, {1, 1});
    ASSERT_EQ(host.Status(164, {3, 0, 0b10}), kReplyOk);
    machine.Step();
    EXPECT_EQ(host.Data(32), 0xFFFFu);
    host.Send(62, {1, 1000, 7});
    machine.Step();
    EXPECT_EQ(host.Data(32), 0xFFFFu & ~(1u << 3)) << "its axis moves";
    // Bounded so that a move that never finishes fails the test instead of hanging it.
    for (int i = 0; i < 5000 && host.Data(32) != 0xFFFFu; ++i) machine.Step();
    EXPECT_EQ(host.Data(32), 0xFFFFu);
    EXPECT_EQ(card.Axis(1).counter0, 1000);

    host.Send(168, {3, 0});
    machine.Step();
    EXPECT_EQ(host.Data(32), 0xFFFFu & ~(1u << 3)) << "suspended";
    host.Send(166, {3});
    machine.Step();
    EXPECT_EQ(host.Data(32), 0xFFFFu) << "a list not started holds nothing back";
}

}  // namespace
