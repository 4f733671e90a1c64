/*
 * Checks single-axis starts. A start marks the axis busy until the mark ages out, and a second
 * start meanwhile is cancelled before reaching the journal. A replayed listed move bypasses that
 * check and carries its item id. The done query rejects absent and I/O nodes before answering. The
 * fixture opens a file and steps once, so the status header is in place.
 */
#include "DriverTest.h"

#include "Requests.h"
#include "SharedRecords.h"

#include <algorithm>

namespace {

class MotionStartTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        file = Open();
        Step();
    }
    int32_t IsDone(uint32_t axis, int32_t* word0 = nullptr)
    {
        int32_t done = -1;
        const Sent sent = Request(file, {DF_SX_IS_DONE, axis, Ptr(&done)});
        // Word 0 is read only when the reply holds at least 4 bytes; otherwise 0 is reported.
        if (word0) *word0 = sent.Information() >= 4 ? sent.Word(0) : 0;
        return done;
    }
    bool Journaled(const std::string& prefix)
    {
        const auto lines = Card().CommandJournal().Lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    ntos::user::FileRef file = nullptr;
};

TEST_F(MotionStartTest, AStartedAxisIsBusyUntilItsMarkAgesOut)
{
    ASSERT_EQ(IsDone(1), 1);
    const Sent start = Request(file, {DF_SX_MOVE_START, 1, 1000}, 4);
    EXPECT_EQ(start.dispatch, STATUS_SUCCESS);
    // 1000 is journaled as hex 3e8, followed by item id 0.
    EXPECT_TRUE(Journaled("62 1 3e8 0 -> "));
    EXPECT_EQ(IsDone(1), 0);

    // The axis is off, so the DSP does not move it: only the mark makes it busy.
    const Sent again = Request(file, {DF_SX_MOVE_TO_START, 1, 5}, 4);
    EXPECT_EQ(again.dispatch, STATUS_CANCELLED);
    EXPECT_EQ(again.Status(), STATUS_CANCELLED);
    EXPECT_TRUE(Has(Prints(), "[KavrinDevice::WDMKVR_ApiSxMoveToStart] dwAxis[1]nBusyCheck[e]\n"));
    // Code 64 is the move-to block, and the cancelled start must not have sent it.
    EXPECT_FALSE(Journaled("64 "));

    // Once the mark ages out, the same move-to goes through.
    ASSERT_TRUE(StepUntilThreads([&] { return IsDone(1) == 1; }, 100));
    EXPECT_EQ(Request(file, {DF_SX_MOVE_TO_START, 1, 5}, 4).dispatch, STATUS_SUCCESS);
    EXPECT_TRUE(Journaled("64 1 5 0 -> "));
}

TEST_F(MotionStartTest, ReplayedMoveSkipsTheBusyCheckAndCarriesItsItemId)
{
    Request(file, {DF_SX_MOVE_START, 2, 10}, 4);
    ASSERT_EQ(IsDone(2), 0);
    TListedMotionItem item{};
    item.SeqId = 9;
    item.Args[0] = 2;
    item.Args[1] = -100;
    // Axis 2 still carries its start mark, yet the replayed move is sent. -100 shows as ffffff9c,
    // and item id 9 follows it.
    Request(file, {ListedRequestId(DF_SX_MOVE, 1), Ptr(&item)});
    ASSERT_TRUE(StepUntilThreads([&] { return Journaled("62 2 ffffff9c 9 -> "); }));
    std::vector<std::string> prints;
    EXPECT_TRUE(StepUntilThreads([&] {
        // Each Prints call returns only lines not yet taken, so they are collected across steps
        // until the end-of-replay trace shows up.
        for (std::string& p : Prints()) prints.push_back(std::move(p));
        return Has(prints, "\nDF_SX_MOVE (Listed Motion) (1024),(2),(-100)--");
    }));
}

TEST_F(MotionStartTest, DoneQueryChecksTheNodeFirst)
{
    int32_t word0 = 0;
    // Nodes 20 and 40 are absent, so the result stays at -1 and only the reply word reports
    // ERR_NO_NODE.
    EXPECT_EQ(IsDone(20, &word0), -1) << "no node: nothing written";
    EXPECT_EQ(word0, ERR_NO_NODE);
    EXPECT_EQ(IsDone(40, &word0), -1);
    EXPECT_EQ(word0, ERR_NO_NODE);
    EXPECT_EQ(IsDone(4, &word0), 0) << "an I/O node: 0 written";
    EXPECT_EQ(word0, ERR_NOT_SERVO_AXIS);
}

}  // namespace
