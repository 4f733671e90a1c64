// The listed-motion exports on the simulated board: a list started, suspended, resumed and ended on the
// board, its states, sequence ids and counters read back, the item ids and user parameters the library
// keeps, and their refusals and call-log lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <windows.h>
#include "platform/Format.h"

#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinLmMgr.h"
#include "ExportTest.h"

namespace {

// Written into outputs before a call, so a check can tell a value left alone from one cleared to 0
// or overwritten.
constexpr int kUntouched = 99;

using LogLines = std::vector<std::string>;

class LmxExports : public brimlo::testing::ExportTest {
protected:
    // Every test starts with no emergencies, default distance and speed units, and the running
    // flag at 0.
    void SetUp() override
    {
        ExportTest::SetUp();
        ClearEmergencies();
        ResetUnitDist();
        ResetUnitSpeed();
        // Next item ids outlive the end of a list, so each list's id is reset here to keep one
        // test's ids out of the next.
        for (int list = 0; list < CKavrinLmMgr::kListCount; ++list) g_LmMgr.SetNextItemId(list, 0);
        g_ListedMotionRunning = 0;
    }

    void TearDown() override
    {
        // g_LmMgr belongs to the whole process. Ending all kListCount lists frees every axis a
        // test claimed before the next test starts.
        for (int list = 0; list < CKavrinLmMgr::kListCount; ++list) g_LmMgr.EndList(list);
        g_ListedMotionRunning = 0;
        ExportTest::TearDown();
    }

    // Selector 1 reads 1 after a suspend and 0 after a resume, and selector 2 reads the sequence
    // id. Selector 5 follows queued items: 3 with two items on list 0 and one on list 1, then 1
    // once list 0 ended.
    int States(int list, int selector)
    {
        int value = kUntouched;
        EXPECT_EQ(LmxGetStates(kBoard, list, selector, &value), 0);
        return value;
    }

    // A miss reports kListCount (16), so 16 here means no active list holds the axis.
    static int ListOfAxis(int axis)
    {
        int list = 0;
        g_LmMgr.FindListOfAxis(axis, &list);
        return list;
    }
};

// Formats an address the way the log lines print out-pointers, so expected entry lines can name
// the test's own variable.
std::string P(const void* p)
{
    return plat::Format("%p", p);
}

// A refused start prints only its entry line and returns the board's code. List 3 stays inactive,
// axis 1 unclaimed and the running flag 0, so axes are claimed only after the board accepts.
TEST_F(LmxExports, StartClaimsTheAxesOnlyWhenTheBoardTookIt)
{
    struct Case {
        const char* what;
        std::function<void()> fault;
        int result;
    };
    const Case refusals[] = {
        {"queue full", [this] { Faults().queueFullCommands = 1; }, ERR_BUSY_TIMEOUT},
        {"no acknowledgement", [this] { Faults().noAcknowledge = true; }, ERR_REPLY_TIMEOUT},
    };
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.what);
        c.fault();
        EXPECT_EQ(LmxStart(kBoard, 3, 0, 0x6), c.result);
        // The acknowledgement fault stays on until cleared, so it is reset before the next case
        // and the successful start below.
        Faults().noAcknowledge = false;
        EXPECT_EQ(Lines(), LogLines{"LmxStart (3,0,0x00000006) - - + -\n"});
        EXPECT_EQ(g_LmMgr.IsListActive(3), 0);
        EXPECT_EQ(ListOfAxis(1), 16);
        EXPECT_EQ(g_ListedMotionRunning, 0);
    }

    EXPECT_EQ(LmxStart(kBoard, 3, 0x11, 0x6), 0);
    // Mask 0x6 has bits 1 and 2, giving axes 1 and 2 to list 3 while axis 0 stays free. The log
    // prints the second argument in decimal (17), the journal in hex (11).
    EXPECT_EQ(Lines(), (LogLines{"LmxStart (3,17,0x00000006) - - + -\n", "LmxStart (3,17,0x00000006) 0 0 - -\n"}));
    EXPECT_NE(g_LmMgr.IsListActive(3), 0);
    EXPECT_EQ(ListOfAxis(1), 3);
    EXPECT_EQ(ListOfAxis(2), 3);
    EXPECT_EQ(ListOfAxis(0), 16);
    EXPECT_EQ(g_ListedMotionRunning, 1);
    EXPECT_EQ(Card().CommandJournal().Lines().back(), "164 3 11 6 -> 50000001");
    // The board only acts on the start after a step, and the suspended state is read after that.
    Step();
    EXPECT_EQ(States(3, 1), 0);  // not suspended

    // A start the board refuses leaves an active list as it was.
    Faults().queueFullCommands = 1;
    // Mask 0x100 is axis 8. After the refusal axis 8 is still free and axis 1 still on list 3: a
    // refused start neither adds nor removes axes.
    EXPECT_EQ(LmxStart(kBoard, 3, 0, 0x100), ERR_BUSY_TIMEOUT);
    EXPECT_EQ(ListOfAxis(8), 16);
    EXPECT_EQ(ListOfAxis(1), 3);
}

// Every refusal here returns a negative code and sets the last error to its negation. Each logs an
// entry line and an exit line carrying the code twice, writes nothing through its out-pointers and
// sends nothing to the board.
TEST_F(LmxExports, RefusalsReturnTheCodeTheirFailureLinePrints)
{
    int value = kUntouched;
    double position = 2.5;
    const std::string pv = P(&value);
    const std::string pp = P(&position);
    struct Case {
        const char* what;
        std::function<int()> call;
        int result;
        LogLines lines;
    };
    // LmxSetNextItemId writes its NextItemId line before the entry line, even when refused.
    // LmxGetQSize logs a single CfgGetQSize line with no entry line. The seq-mode and queue-size
    // lines carry one leading value the calls don't pass: 5 with kAbsentBoard, 0 with kBoard.
    const Case cases[] = {
        {"start: absent board", [] { return LmxStart(kAbsentBoard, 3, 0, 6); }, -1168,
         {"LmxStart (3,0,0x00000006) - - + -\n", "LmxStart (3,0,0x00000006) -1168 -1168 - -\n"}},
        {"start: list 16", [] { return LmxStart(kBoard, 16, 0, 6); }, -87,
         {"LmxStart (16,0,0x00000006) - - + -\n", "LmxStart (16,0,0x00000006) -87 -87 - -\n"}},
        {"start: no axes", [] { return LmxStart(kBoard, 3, 0, 0); }, -87,
         {"LmxStart (3,0,0x00000000) - - + -\n", "LmxStart (3,0,0x00000000) -87 -87 - -\n"}},
        {"suspend: list -1", [] { return LmxSuspend(kBoard, -1, 0); }, -87,
         {"LmxSuspend (-1,0) - - + -\n", "LmxSuspend (-1,0) -87 -87 - -\n"}},
        {"resume: absent board", [] { return LmxResume(kAbsentBoard, 0, 1); }, -1168,
         {"LmxResume (0,1) - - + -\n", "LmxResume (0,1) -1168 -1168 - -\n"}},
        {"end: list 16", [] { return LmxEnd(kBoard, 16); }, -87, {"LmxEnd (16) - - + -\n", "LmxEnd (16) -87 -87 - -\n"}},
        {"set seq id: list 16", [] { return LmxSetSeqId(kBoard, 16, 1); }, -87,
         {"LmxSetSeqId (16,1) - - + -\n", "LmxSetSeqId (16,1) -87 -87 - -\n"}},
        {"get seq id: null", [] { return LmxGetSeqId(kBoard, 0, nullptr); }, -87,
         {"LmxGetSeqId (0,0000000000000000) - - + -\n", "LmxGetSeqId (0,0000000000000000) -87 -87 - -\n"}},
        {"next id: below 0", [] { return LmxSetNextItemId(kBoard, 2, -1); }, -87,
         {"NextItemId LmIdx [ 2 ] SeqId [ -1 ]\n", "LmxSetNextItemId (2,-1) - - + -\n",
          "LmxSetNextItemId (2,-1) -87 -87 - -\n"}},
        {"next id: absent board", [] { return LmxSetNextItemId(kAbsentBoard, 2, 1); }, -1168,
         {"NextItemId LmIdx [ 2 ] SeqId [ 1 ]\n", "LmxSetNextItemId (2,1) - - + -\n",
          "LmxSetNextItemId (2,1) -1168 -1168 - -\n"}},
        {"get next id: list 16", [&] { return LmxGetNextItemId(kBoard, 16, &value); }, -87,
         {"LmxGetNextItemId (16," + pv + ") - - + -\n", "LmxGetNextItemId (16," + pv + ") -87 -87 - -\n"}},
        {"next param: index 4", [] { return LmxSetNextItemParam(kBoard, 0, 4, 1); }, -87,
         {"LmxSetNextItemParam (0,4,1) - - + -\n", "LmxSetNextItemParam (0,4,1) -87 -87 - -\n"}},
        {"get next param: null", [] { return LmxGetNextItemParam(kBoard, 0, 3, nullptr); }, -87,
         {"LmxGetNextItemParam (0,3,0000000000000000) - - + -\n",
          "LmxGetNextItemParam (0,3,0000000000000000) -87 -87 - -\n"}},
        {"run param: index -1", [&] { return LmxGetRunItemParam(kBoard, 0, -1, &value); }, -87,
         {"LmxGetRunItemParam (0,-1," + pv + ") - - + -\n", "LmxGetRunItemParam (0,-1," + pv + ") -87 -87 - -\n"}},
        {"seq mode: absent board", [] { return LmxSetSeqMode(kAbsentBoard, 0, 1); }, -1168,
         {"LmxSetSeqMode (5,0,1) - - + -\n", "LmxSetSeqMode (5,0,1) -1168 -1168 - -\n"}},
        {"get seq mode: null", [] { return LmxGetSeqMode(kBoard, 40, nullptr); }, -87,
         {"LmxGetSeqMode (0,40,0000000000000000) - - + -\n", "LmxGetSeqMode (0,40,0000000000000000) -87 -87 - -\n"}},
        {"start position: axis 32", [&] { return LmxGetRunItemStaPos(kBoard, 0, 32, &position); }, -87,
         {"LmxGetRunItemStaPos (0,32," + pp + ") - - + -\n", "LmxGetRunItemStaPos (0,32," + pp + ") -87 -87 - -\n"}},
        {"target position: list 16", [&] { return LmxGetRunItemTargPos(kBoard, 16, 0, &position); }, -87,
         {"LmxGetRunItemTargPos (16,0," + pp + ") - - + -\n",
          "LmxGetRunItemTargPos (16,0," + pp + ") -87 -87 - -\n"}},
        {"queue size: absent board", [] { return LmxGetQSize(kAbsentBoard, 3, nullptr, nullptr, nullptr); }, -1168,
         {"CfgGetQSize (5,3,0000000000000000,0000000000000000,0000000000000000) -1168 - -\n"}},
        {"queue size: list 16", [&] { return LmxGetQSize(kBoard, 16, &value, nullptr, nullptr); }, -87,
         {"CfgGetQSize (0,16," + pv + ",0000000000000000,0000000000000000) -87 - -\n"}},
    };
    // The journal length is taken once, so the check after the loop proves no case sent a command.
    const size_t commands = Card().CommandJournal().Lines().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared first, so the next check shows the refusal itself set the last error.
        SetLastError(0);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(-c.result));
        EXPECT_EQ(Lines(), c.lines);
    }
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(position, 2.5);
    EXPECT_EQ(Card().CommandJournal().Lines().size(), commands) << "nothing reached the board";
}

// The value is zeroed on every outcome, success included. With a null pointer, the not-active and
// active cases both return -87, so the pointer is checked after the board but before the list's
// state.
TEST_F(LmxExports, StatesRefusalsClearTheValueAndNeedAListActiveHere)
{
    ASSERT_EQ(LmxStart(kBoard, 2, 0, 0x1), 0);
    struct Case {
        const char* what;
        int board, list, selector;
        int result;
        int nullResult;  // with a null pointer
    };
    const Case cases[] = {
        {"absent board", kAbsentBoard, 2, 0, -1168, -1168},
        {"list 16", kBoard, 16, 0, -87, -87},
        {"selector 6", kBoard, 2, 6, -87, -87},
        {"list not active here", kBoard, 4, 0, -1168, -87},
        {"active list", kBoard, 2, 5, 0, -87},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int value = kUntouched;
        EXPECT_EQ(LmxGetStates(c.board, c.list, c.selector, &value), c.result);
        // The kUntouched sentinel turns to 0 even on a refusal.
        EXPECT_EQ(value, 0);
        EXPECT_EQ(LmxGetStates(c.board, c.list, c.selector, nullptr), c.nullResult);
    }
    Lines();
    int value = kUntouched;
    // List 4 was never started here, so only list 2 passes.
    EXPECT_EQ(LmxGetStates(kBoard, 4, 5, &value), -1168);
    EXPECT_EQ(Lines(), (LogLines{"LmxGetStates (4,5," + P(&value) + ") - - + -\n",
                                  "LmxGetStates (4,5," + P(&value) + ") -1168 -1168 - -\n"}));
    EXPECT_EQ(LmxGetStates(kBoard, 2, 5, &value), 0);
    // On success the exit line prints the value read, 0, where the entry line printed the pointer.
    EXPECT_EQ(Lines(),
              (LogLines{"LmxGetStates (2,5," + P(&value) + ") - - + -\n", "LmxGetStates (2,5,0) 0 0 - -\n"}));
}

// Suspend and resume each send one command. After a Step, selector 1 reads 1, then 0.
TEST_F(LmxExports, SuspendResumeAndSequenceIdReachTheBoard)
{
    ASSERT_EQ(LmxStart(kBoard, 5, 0, 0x8), 0);
    Lines();
    EXPECT_EQ(LmxSuspend(kBoard, 5, 2), 0);
    EXPECT_EQ(Lines(), (LogLines{"LmxSuspend (5,2) - - + -\n", "LmxSuspend (5,2) 0 0 - -\n"}));
    EXPECT_EQ(Card().CommandJournal().Lines().back(), "168 5 2 -> 50000001");
    Step();
    EXPECT_EQ(States(5, 1), 1);
    EXPECT_EQ(LmxResume(kBoard, 5, 3), 0);
    EXPECT_EQ(Card().CommandJournal().Lines().back(), "170 5 3 -> 50000001");
    Step();
    EXPECT_EQ(States(5, 1), 0);

    EXPECT_EQ(LmxSetSeqId(kBoard, 5, 0x12345), 0);
    Step();
    Lines();
    int seqId = kUntouched;
    EXPECT_EQ(LmxGetSeqId(kBoard, 5, &seqId), 0);
    // 0x12345 keeps its low 16 bits, 0x2345, which the exit line prints as 9029 and selector 2
    // also returns.
    EXPECT_EQ(seqId, 0x2345);  // the board keeps 16 bits
    EXPECT_EQ(Lines(), (LogLines{"LmxGetSeqId (5," + P(&seqId) + ") - - + -\n", "LmxGetSeqId (5,9029) 0 0 - -\n"}));
    EXPECT_EQ(States(5, 2), 0x2345);

    // A refusal of the board is returned without an exit line.
    Lines();
    Faults().noAcknowledge = true;
    // A board refusal logs only the entry line, unlike the argument refusals above, which also log
    // an exit line.
    EXPECT_EQ(LmxSuspend(kBoard, 5, 0), ERR_REPLY_TIMEOUT);
    EXPECT_EQ(Lines(), LogLines{"LmxSuspend (5,0) - - + -\n"});
}

// Mask 0x2 gives axis 1 to list 0 and mask 0x4 gives axis 2 to list 1, so the two moves on axis 1
// queue on list 0 and the move on axis 2 on list 1.
TEST_F(LmxExports, EndFreesItsAxesAndOnlyTheItemsOfItsList)
{
    ServoOn(1);
    ServoOn(2);
    ASSERT_EQ(LmxStart(kBoard, 0, 0, 0x2), 0);
    ASSERT_EQ(LmxStart(kBoard, 1, 0, 0x4), 0);
    // Without cycles the driver replays nothing: the items stay queued.
    ASSERT_EQ(SxMove(kBoard, 1, 10.0, 0), 0);
    ASSERT_EQ(SxMoveTo(kBoard, 1, 20.0, 0), 0);
    ASSERT_EQ(SxMove(kBoard, 2, 30.0, 0), 0);
    EXPECT_EQ(States(1, 5), 3);
    Lines();

    // Ending list 0 sends one command and drops its two items, leaving list 1's single item. It
    // frees axis 1 and leaves axis 2 on list 1.
    EXPECT_EQ(LmxEnd(kBoard, 0), 0);
    EXPECT_EQ(Lines(), (LogLines{"LmxEnd (0) - - + -\n", "LmxEnd (0) 0 0 - -\n"}));
    EXPECT_EQ(Card().CommandJournal().Lines().back(), "166 0 -> 50000001");
    EXPECT_EQ(States(1, 5), 1);
    EXPECT_EQ(g_LmMgr.IsListActive(0), 0);
    EXPECT_EQ(ListOfAxis(1), 16);
    EXPECT_EQ(ListOfAxis(2), 1);
    // The flag drops to 0 although list 1 is still active.
    EXPECT_EQ(g_ListedMotionRunning, 0) << "one flag for every list";
    int value = kUntouched;
    // The ended list no longer counts as active here, so states are refused with -1168.
    EXPECT_EQ(LmxGetStates(kBoard, 0, 0, &value), -1168);

    // Axis 1 moves directly again; list 1 keeps running its item.
    EXPECT_EQ(Stepping([] { return SxMove(kBoard, 1, 5.0, 1); }), 0);
    // Counter 5 after a relative move of 5 shows the dropped moves of 10 and 20 never ran.
    EXPECT_EQ(Card().Axis(1).counter0, 5);
    EXPECT_EQ(Stepping([] { return SxWaitDone(kBoard, 2, 1); }), 0);
    EXPECT_EQ(Card().Axis(2).counter0, 30);
    EXPECT_EQ(States(1, 5), 0);

    // Ending a list that never started still asks the board and clears the flag.
    g_ListedMotionRunning = 1;
    // List 7 was never started, yet the journal records its end command and the flag is cleared.
    EXPECT_EQ(LmxEnd(kBoard, 7), 0);
    EXPECT_EQ(Card().CommandJournal().Lines().back(), "166 7 -> 50000001");
    EXPECT_EQ(g_ListedMotionRunning, 0);
}

// LmxGetQSize logs nothing on success or on a board failure. A null pointer just skips that
// counter.
TEST_F(LmxExports, QueueSizeReadsTheBoardsCountersWithoutALine)
{
    ServoOn(1);
    ASSERT_EQ(LmxStart(kBoard, 3, 0, 0x2), 0);
    ASSERT_EQ(LmxSetNextItemId(kBoard, 3, 5), 0);
    ASSERT_EQ(SxMove(kBoard, 1, 10.0, 0), 0);
    ASSERT_EQ(LmxSetNextItemId(kBoard, 3, 6), 0);
    ASSERT_EQ(SxMove(kBoard, 1, 10.0, 0), 0);
    EXPECT_EQ(Stepping([] { return SxWaitDone(kBoard, 1, 1); }), 0);
    // The second move waits for the first to end on the board: both distances add up.
    ASSERT_TRUE(StepUntil([this] { return States(3, 5) == 0 && Card().Axis(1).counter0 == 20; }));
    Lines();

    int counters[3] = {kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(LmxGetQSize(kBoard, 3, &counters[0], &counters[1], &counters[2]), 0);
    // Two items were queued with ids 5 and 6, and the reply line in the journal ends with the same
    // 2 0 0.
    EXPECT_EQ(counters[0], 2);  // items the board took for the list
    EXPECT_EQ(counters[1], 0);
    EXPECT_EQ(counters[2], 0);
    EXPECT_EQ(Card().CommandJournal().Lines().back(), "492 10003 -> 50000001 2 0 0");
    EXPECT_EQ(LmxGetQSize(kBoard, 3, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(Lines().empty());

    // A failed request still writes what the reply holds, and gives its status without a line.
    Faults().noAcknowledge = true;
    counters[1] = kUntouched;
    // The failed reply still overwrites the sentinel, with 0.
    EXPECT_EQ(LmxGetQSize(kBoard, 3, nullptr, &counters[1], nullptr), ERR_REPLY_TIMEOUT);
    EXPECT_EQ(counters[1], 0);
    EXPECT_TRUE(Lines().empty());
}

// Item ids and parameters live in g_LmMgr, not on the board, so they survive LmxEnd and a new
// LmxStart of the same list.
TEST_F(LmxExports, ItemIdsAndParametersStayWithTheProcess)
{
    ASSERT_EQ(LmxStart(kBoard, 6, 0, 0x1), 0);
    Lines();
    // The largest int is accepted and printed in decimal. The NextItemId line comes before the
    // entry line.
    EXPECT_EQ(LmxSetNextItemId(kBoard, 6, 0x7FFFFFFF), 0);
    EXPECT_EQ(Lines(), (LogLines{"NextItemId LmIdx [ 6 ] SeqId [ 2147483647 ]\n",
                                  "LmxSetNextItemId (6,2147483647) - - + -\n",
                                  "LmxSetNextItemId (6,2147483647) 0 0 - -\n"}));
    int value = kUntouched;
    const std::string p = P(&value);
    EXPECT_EQ(LmxGetNextItemParam(kBoard, 6, 2, &value), 0);
    // A new id has no parameters yet, so any index reads 0 rather than the sentinel.
    EXPECT_EQ(value, 0) << "no parameters for the id yet";
    EXPECT_EQ(LmxSetNextItemParam(kBoard, 6, 2, -40), 0);
    EXPECT_EQ(LmxGetNextItemParam(kBoard, 6, 2, &value), 0);
    EXPECT_EQ(value, -40);
    EXPECT_EQ(Lines(), (LogLines{
                               "LmxGetNextItemParam (6,2," + p + ") - - + -\n",
                               "LmxGetNextItemParam (6,2,0) 0 0 - -\n",
                               "LmxSetNextItemParam (6,2,-40) - - + -\n",
                               "LmxSetNextItemParam (6,2,-40) 0 0 - -\n",
                               "LmxGetNextItemParam (6,2," + p + ") - - + -\n",
                               "LmxGetNextItemParam (6,2,-40) 0 0 - -\n",
                           }));

    // The board runs no item with parameters in this list.
    EXPECT_EQ(LmxGetRunItemParam(kBoard, 6, 2, &value), 0);
    // A run-item parameter that no running item supplies is written as -1 and still returns 0.
    EXPECT_EQ(value, -1);
    EXPECT_EQ(Lines(), (LogLines{"LmxGetRunItemParam (6,2," + p + ") - - + -\n",
                                  "LmxGetRunItemParam (6,2,-1) 0 0 - -\n"}));

    ASSERT_EQ(LmxEnd(kBoard, 6), 0);
    ASSERT_EQ(LmxStart(kBoard, 6, 0, 0x1), 0);
    Lines();
    EXPECT_EQ(LmxGetNextItemId(kBoard, 6, &value), 0);
    // The new start did not reset the id or its parameter.
    EXPECT_EQ(value, 0x7FFFFFFF);
    EXPECT_EQ(LmxGetNextItemParam(kBoard, 6, 2, &value), 0);
    EXPECT_EQ(value, -40);
    EXPECT_EQ(Lines()[1], "LmxGetNextItemId (6,2147483647) 0 0 - -\n");
}

// These calls validate their arguments and log, but leave their outputs as they were: mode stays 7
// and position -3.25. List 15 and axis 31 are accepted, while list 16 and axis 32 were refused
// above.
TEST_F(LmxExports, SequenceModeAndRunItemPositionsOnlyCheckAndLog)
{
    int mode = 7;
    // Selector 40 passes here and in the get below; the only refusal seen for it is with a null
    // pointer.
    EXPECT_EQ(LmxSetSeqMode(kBoard, 40, 3), 0);
    EXPECT_EQ(LmxGetSeqMode(kBoard, 40, &mode), 0);
    EXPECT_EQ(mode, 7);
    double position = -3.25;
    EXPECT_EQ(LmxGetRunItemStaPos(kBoard, 4, 31, &position), 0);
    EXPECT_EQ(LmxGetRunItemTargPos(kBoard, 15, 0, &position), 0);
    EXPECT_EQ(position, -3.25);
    EXPECT_EQ(Lines(), (LogLines{
                               "LmxSetSeqMode (0,40,3) - - + -\n",
                               "LmxSetSeqMode (0,40,3) 0 0 - -\n",
                               "LmxGetSeqMode (0,40," + P(&mode) + ") - - + -\n",
                               "LmxGetSeqMode (0,40,7) 0 0 - -\n",
                               "LmxGetRunItemStaPos (4,31," + P(&position) + ") - - + -\n",
                               "LmxGetRunItemStaPos (4,31,-3.25) 0 0 - -\n",
                               "LmxGetRunItemTargPos (15,0," + P(&position) + ") - - + -\n",
                               "LmxGetRunItemTargPos (15,0,-3.25) 0 0 - -\n",
                           }));
}

}  // namespace
