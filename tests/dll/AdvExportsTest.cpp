// The auxiliary table exports on a simulated machine of two boards.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>
#include "win32/TestHooks.h"

#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportFrame.h"
#include "ExportTest.h"

namespace {

// Tests the auxiliary table exports against a fixture machine of two boards, ids 2 and 7. Each
// test calls an export by board id and checks its result code, the output it writes, and the
// command journal of the card that id maps to. TearDown requires the call log to stay empty. Calls
// naming an absent board, or passing a null output, return the negated last-error value before any
// command is sent.
constexpr int kFirst = 2;
constexpr int kSecond = 7;
// Stored in an output before a call so a test can tell whether the export wrote it.
constexpr int kUntouched = 99;

class AdvExports : public brimlo::testing::ExportTest {
protected:
    board::MachineDescription Description() const override
    {
        return Describe("<machine><board id='2' axes='4'/><board id='7' axes='2'/></machine>");
    }

    void TearDown() override
    {
        EXPECT_TRUE(Lines().empty()) << "these exports write no call-log line";
        ExportTest::TearDown();
    }

    // The card of a board id, found by the values it was given.
    size_t IndexOf(int boardId)
    {
        // Compares each card's configured id rather than assuming an index; an id not found throws
        // logic_error.
        for (size_t i = 0; i < 2; ++i)
            if (Card(i).Description().id == static_cast<unsigned>(boardId)) return i;
        throw std::logic_error("no such board");
    }

    board::Card& CardOf(int boardId) { return Card(IndexOf(boardId)); }

    std::string LastCommand(int boardId) { return LastJournal(IndexOf(boardId)); }
};

TEST_F(AdvExports, TableValuesAreKeptPerBoard)
{
    // A set with index -1 on board 2 reads back at index 5 there, while board 7 still reads 0, so
    // values are kept per board.
    EXPECT_EQ(AdvNSet(kFirst, 0, -1, 7), 0);
    int value = kUntouched;
    EXPECT_EQ(AdvNGet(kFirst, 0, 5, &value), 0);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(AdvNGet(kSecond, 0, 5, &value), 0);
    EXPECT_EQ(value, 0);

    // Where the driver writes nothing, the caller's value stays and the result is still 0.
    value = kUntouched;
    EXPECT_EQ(AdvNGet(kFirst, 0, 12, &value), 0);
    EXPECT_EQ(value, kUntouched);

    // Row 1 stores 5 but reads back as 1, as the expectation below requires.
    EXPECT_EQ(AdvNSet(kSecond, 1, 0, 5), 0);
    EXPECT_EQ(AdvNGet(kSecond, 1, 0, &value), 0);
    EXPECT_EQ(value, 1);
}

TEST_F(AdvExports, StartedFlagOfAnAxisIsReadAndCleared)
{
    // Servo on and a started move make row 2, axis 1 report 1; TakeDebugOutput drains what those
    // calls printed before the table reads.
    ASSERT_EQ(Stepping([] { return GnSetServoOn(kFirst, 1, 1); }), 0);
    ASSERT_EQ(SxMoveStart(kFirst, 1, 100000.0), 0);
    win32::test::TakeDebugOutput();
    int flag = kUntouched;
    EXPECT_EQ(AdvNGet(kFirst, 2, 1, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(AdvNSet(kFirst, 2, 1, 0), 0);
    EXPECT_EQ(AdvNGet(kFirst, 2, 1, &flag), 0);
    EXPECT_EQ(flag, 0);
    // Emergency stop ends the move started above.
    ASSERT_EQ(SxStopEmg(kFirst, 1), 0);
}

TEST_F(AdvExports, FirmwareValueReachesTheBoardNamed)
{
    // The journal shows command 520 with row, index and value in hex; the read sends 522 and takes
    // the value from the second reply word.
    EXPECT_EQ(AdvFWSet(kSecond, 3, 4, 0x1234), 0);
    EXPECT_EQ(LastCommand(kSecond), "520 3 4 1234 -> 50000001");
    int value = kUntouched;
    EXPECT_EQ(AdvFWGet(kSecond, 3, 4, &value), 0);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(LastCommand(kSecond), "522 3 4 -> 50000001 1234");
    EXPECT_EQ(AdvFWGet(kFirst, 3, 4, &value), 0);
    EXPECT_EQ(value, 0);
}

TEST_F(AdvExports, FailedFirmwareExchangesAreReported)
{
    ASSERT_EQ(AdvFWSet(kFirst, 1, 1, 5), 0);
    // Without acknowledge the set returns -3 and the get times out; once the knob is cleared the
    // get reads 5, so the refused set of 6 never took effect.
    CardOf(kFirst).FaultKnobs().noAcknowledge = true;
    EXPECT_EQ(AdvFWSet(kFirst, 1, 1, 6), -3);
    int value = kUntouched;
    EXPECT_EQ(AdvFWGet(kFirst, 1, 1, &value), ERR_REPLY_TIMEOUT);
    EXPECT_EQ(value, kUntouched) << "the parameters left in the reply area are no value";
    CardOf(kFirst).FaultKnobs().noAcknowledge = false;
    EXPECT_EQ(AdvFWGet(kFirst, 1, 1, &value), 0);
    EXPECT_EQ(value, 5);
}

TEST_F(AdvExports, RefusalsSendNothing)
{
    int value = kUntouched;
    // Board 2's journal length is kept so the last check proves no refused call sent it a command.
    const size_t commands = CardOf(kFirst).CommandJournal().Lines().size();
    const std::pair<const char*, std::function<int()>> calls[] = {
        {"set: absent board", [] { return AdvNSet(kAbsentBoard, 0, 0, 1); }},
        {"get: absent board", [&] { return AdvNGet(kAbsentBoard, 0, 0, &value); }},
        {"fw set: absent board", [] { return AdvFWSet(kAbsentBoard, 0, 0, 1); }},
        {"fw get: absent board", [&] { return AdvFWGet(kAbsentBoard, 0, 0, &value); }},
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        // Cleared before each call so GetLastError proves the export set it.
        SetLastError(0);
        EXPECT_EQ(call(), -1168);
        EXPECT_EQ(GetLastError(), 1168u);
    }
    SetLastError(0);
    EXPECT_EQ(AdvNGet(kFirst, 0, 0, nullptr), -87);
    EXPECT_EQ(GetLastError(), 87u);
    EXPECT_EQ(AdvFWGet(kFirst, 0, 0, nullptr), -87);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(CardOf(kFirst).CommandJournal().Lines().size(), commands);
}

}  // namespace
