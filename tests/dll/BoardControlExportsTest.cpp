// The node inventory and the board and network control exports on the simulated board: their checks,
// what reaches the board, and their call-log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <windows.h>
#include "platform/Format.h"

#include "BoardTables.h"
#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinEnvMgr.h"
#include "KavrinIxMgr.h"
#include "ExportTest.h"

namespace {

using brimlo::testing::Refusal;

// Node 4 is the node whose inventory the tests read: the driver's table gives it slave type 1,
// nine modules, 80 digital channels and two analog channels each way.
constexpr int kIoNode = 4;
// Node 5 has no entry in that table, so its slave type reads -1 and an alarm-status read on it
// fails with -1002.
constexpr int kNoNode = 5;

// Tests the exports against one loaded simulated board. SetUp also clears the process-wide
// emergency words and the homing flag, because they are not reset between tests and a left-over
// emergency would block moves.
class ExportsOnBoard : public brimlo::testing::ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // The process flags outlive a test too.
        ClearEmergencies();
        // All 32 axis slots get stop mode 0; 32 is also the first axis number the refusal cases
        // expect to be rejected.
        for (int axis = 0; axis < 32; ++axis) g_EnvMgr.SetEmergencyStopMode(axis, 0);
        g_EnvMgr.SetEmergencyAll(0);
        g_EnvMgr.SetEmergencyAllStopMode(0);
        // Reset because the emergency stop chooses its board command from this flag: with stop
        // mode 1 it sends 68 when the flag is 0 and 70 when it is 1.
        g_HomingIssued = 0;
    }

    // The DSP journal of a card from line `from` on.
    std::vector<std::string> JournalSince(size_t from, size_t card = 0)
    {
        // Copies the whole journal and slices it; a start at or past the end gives an empty list
        // rather than an invalid iterator.
        const std::vector<std::string> all = JournalLines(card);
        return from < all.size() ? std::vector<std::string>(all.begin() + static_cast<long>(from), all.end())
                                 : std::vector<std::string>{};
    }
    size_t JournalSize(size_t card = 0) { return JournalLines(card).size(); }

    // Brings an axis into a running velocity move: servo on, start, then one step so the simulated
    // axis reports moving. Lines() then drops the log lines of this setup, so a test's own log
    // checks see only its calls.
    void MoveOn(int axis, size_t card = 0)
    {
        const int board = static_cast<int>(card);
        ASSERT_EQ(Stepping([=] { return GnSetServoOn(board, axis, 1); }), 0);
        ASSERT_EQ(SxVMoveStart(board, axis, 0), 0);
        Step();
        ASSERT_TRUE(Card(card).Axis(static_cast<unsigned>(axis)).moving);
        Lines();
    }
};

using BoardControlExports = ExportsOnBoard;

TEST_F(BoardControlExports, RefusesBadArgumentsBeforeSendingAnything)
{
    int value = 0;
    TSlaveInfo info;
    // Each case gives a trace name, the call and its expected result. -87 is the negated
    // ERROR_INVALID_PARAMETER and -1168 the negated ERROR_NOT_FOUND, used for a board that is not
    // loaded.
    const std::vector<Refusal> cases = {
        {"GnGetNodeInfo node 32", [&] { return GnGetNodeInfo(kBoard, 32, &info); }, -87},
        {"GnGetNodeInfo null", [] { return GnGetNodeInfo(kBoard, 0, nullptr); }, -87},
        {"GnTotalDIOChannel node -1", [&] { return GnTotalDIOChannel(kBoard, -1, &value); }, -87},
        {"GnTotalAOChannel null", [] { return GnTotalAOChannel(kBoard, 0, nullptr); }, -87},
        {"GnTotalAIChannel board not loaded", [&] { return GnTotalAIChannel(kAbsentBoard, 0, &value); }, -1168},
        {"GnSetCommStates target 32", [] { return GnSetCommStates(kBoard, 32, 0, 0); }, -87},
        {"GnSetCommStates item 4", [] { return GnSetCommStates(kBoard, 0, 4, 0); }, -87},
        {"GnGetCommStates null", [] { return GnGetCommStates(kBoard, 0, 0, nullptr); }, -87},
        {"GnSetAlarmRes axis 32", [] { return GnSetAlarmRes(kBoard, 32); }, -87},
        {"GnGetAlarmRes null", [] { return GnGetAlarmRes(kBoard, 0, nullptr); }, -87},
        {"GnGetSimulMode axis -1", [&] { return GnGetSimulMode(kBoard, -1, &value); }, -87},
        {"GnSetEmergency stop mode 2", [] { return GnSetEmergency(kBoard, 0, 2, 1); }, -87},
        {"GnSetEmergency state -1", [] { return GnSetEmergency(kBoard, 0, 1, -1); }, -87},
        {"GnGetEmergency null", [&] { return GnGetEmergency(kBoard, 0, &value, nullptr); }, -87},
        {"GnSetEmergencyAll state 2", [] { return GnSetEmergencyAll(0, 2); }, -87},
        {"GnGetEmergencyAll null", [&] { return GnGetEmergencyAll(nullptr, &value); }, -87},
        {"GnSetCommPeriod 0", [] { return GnSetCommPeriod(kBoard, 0); }, -87},
        {"GnGetCommPeriod null", [] { return GnGetCommPeriod(kBoard, nullptr); }, -87},
        {"GnResetDevice board not loaded", [] { return GnResetDevice(kAbsentBoard, 0); }, -1168},
        {"GnSetStatusUpdateInterval 0", [] { return GnSetStatusUpdateInterval(kBoard, 0); }, -87},
        {"GnGetAxisMap null", [] { return GnGetAxisMap(kBoard, nullptr); }, -87},
        {"GnSetParam330 axis 32", [] { return GnSetParam330(kBoard, 32, 6, 1, 7, 1); }, -87},
        {"GnGetParam330 null", [&] { return GnGetParam330(kBoard, 0, 6, &value, 7, nullptr); }, -87},
        {"GnGetAlarmCode null", [] { return GnGetAlarmCode(kBoard, 0, nullptr); }, -87},
        {"GnGetEncResolution axis 32", [&] { return GnGetEncResolution(kBoard, 32, &value); }, -87},
    };
    // Recorded so the test can show that no refusal reaches the board.
    const size_t commands = JournalSize();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared first so the check below shows that the export itself sets the Windows error, to
        // the negation of its result (for example 87 for -87).
        SetLastError(0);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(-c.result));
    }
    // Every case must be refused before any command is sent, so the DSP journal has not grown.
    EXPECT_EQ(JournalSize(), commands);
}

TEST_F(BoardControlExports, NodeInventoryComesFromTheDriversTable)
{
    TSlaveInfo info;
    ASSERT_EQ(GnGetNodeInfo(kBoard, kIoNode, &info), 0);
    // Module types of the nine modules on node 4, in slot order, as the driver's table lists them.
    const unsigned short types[9] = {1, 0, 2, 3, 3, 4, 4, 5, 5};
    EXPECT_EQ(std::vector<unsigned short>(info.ModType, info.ModType + 9), std::vector<unsigned short>(types, types + 9));
    EXPECT_EQ(info.NumMod, 9);
    EXPECT_EQ(info.SlaveType, 1);
    ASSERT_EQ(GnGetNodeInfo(kBoard, kNoNode, &info), 0);
    EXPECT_EQ(info.SlaveType, -1);
    // Node 1 is present in the table with slave type 0, which is distinct from the -1 of the
    // absent node 5.
    ASSERT_EQ(GnGetNodeInfo(kBoard, 1, &info), 0);
    EXPECT_EQ(info.SlaveType, 0);

    int dio = 0, ai = 0, ao = 0;
    EXPECT_EQ(GnTotalDIOChannel(kBoard, kIoNode, &dio), 0);
    EXPECT_EQ(GnTotalAIChannel(kBoard, kIoNode, &ai), 0);
    EXPECT_EQ(GnTotalAOChannel(kBoard, kIoNode, &ao), 0);
    EXPECT_EQ(dio, 80);
    EXPECT_EQ(ai, 2);
    EXPECT_EQ(ao, 2);
    // Discards the log lines so far, so the comparison below covers only the calls that follow.
    Lines();

    EXPECT_EQ(GnGetNodeInfo(kBoard, 2, &info), 0);
    EXPECT_EQ(GnGetNodeInfo(kBoard, 32, &info), -87);
    EXPECT_EQ(GnGetNodeInfo(kAbsentBoard, 2, &info), -1168);
    EXPECT_EQ(GnTotalDIOChannel(kBoard, kIoNode, &dio), 0);
    EXPECT_EQ(GnTotalAIChannel(kAbsentBoard, kIoNode, &ai), -1168);
    EXPECT_EQ(GnTotalAIChannel(kBoard, 32, &ai), -87);
    // Pointers are formatted with %p because that is how the log writes an out-pointer argument.
    const std::string p = plat::Format("%p", &info), pd = plat::Format("%p", &dio), pa = plat::Format("%p", &ai);
    // Each call writes an entry line ending in "- - + -" and an exit line with the result twice.
    // GnGetNodeInfo writes both lines even when it fails, and on success it shows <TSlaveInfo> in
    // place of the pointer. A successful channel count shows its value, for example 80. The
    // refused channel counts write only an exit line, which still shows the pointer.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "GnGetNodeInfo (2, " + p + ") - - + -\n",
                           "GnGetNodeInfo (2,<TSlaveInfo>) 0, 0 - -\n",
                           "GnGetNodeInfo (32, " + p + ") - - + -\n",
                           "GnGetNodeInfo (32," + p + ") -87, -87 - -\n",
                           "GnGetNodeInfo (2, " + p + ") - - + -\n",
                           "GnGetNodeInfo (2," + p + ") -1168, -1168 - -\n",
                           "GnTotalDIOChannel (4," + pd + ") - - + -\n",
                           "GnTotalDIOChannel (4,80) 0 0 - -\n",
                           "GnTotalAIChannel (4," + pa + ") -1168 -1168 - -\n",
                           "GnTotalAIChannel (32," + pa + ") -87 -87 - -\n",
                       }));
}

TEST_F(BoardControlExports, SettingsGoToTheBoardAndComeBack)
{
    // A simulation-mode write returns to the caller only as the board steps, so it runs under
    // Stepping. The read after it returns the stored 1.
    EXPECT_EQ(Stepping([] { return GnSetSimulMode(kBoard, 1, 1); }), 0);
    int value = -1;
    EXPECT_EQ(GnGetSimulMode(kBoard, 1, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(GnSetStatusUpdateInterval(kBoard, 3), 0);
    EXPECT_EQ(GnGetStatusUpdateInterval(kBoard, &value), 0);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(GnGetCommPeriod(kBoard, &value), 0);
    // 1000 is the communication period the board starts with.
    EXPECT_EQ(value, 1000);
    EXPECT_EQ(GnGetCommStates(kBoard, 0, 1, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(GnSetParam330(kBoard, 2, 6, 40, 7, 9), 0);
    int first = 0, second = 0;
    // The indices are asked in the opposite order from the write. Each output follows its own
    // index: index 7 gives 9 and index 6 gives 40.
    EXPECT_EQ(Stepping([&] { return GnGetParam330(kBoard, 2, 7, &first, 6, &second); }), 0);
    EXPECT_EQ(first, 9);
    EXPECT_EQ(second, 40);
    EXPECT_EQ(GnGetEncResolution(kBoard, 2, &value), 0);
    EXPECT_GT(value, 0);
    // The DSP's bad-parameter word is handed back as the result itself, not mapped to a negative
    // Windows error.
    EXPECT_EQ(GnGetEncResolution(kBoard, kIoNode, &value), 0x50000011) << "the board's refusal, as it comes";
    EXPECT_EQ(GnSetParam310(kBoard, 2, 6, 1, 7, 1), 0);
    // Null outputs are accepted by this read and it still returns 0.
    EXPECT_EQ(GnGetParam320(kBoard, 2, 6, nullptr, 7, nullptr), 0);
    Lines();

    EXPECT_EQ(GnGetAxisMap(kBoard, &value), 0);
    // With the default board, 0xF has the low four bits set.
    EXPECT_EQ(value, 0xF);
    // A refused period is not followed by a restart of the board.
    EXPECT_EQ(GnSetCommPeriod(kBoard, 50), 0x50000011);
    // The period read after the refusal is still 1000, so the refused write changed nothing.
    EXPECT_EQ(GnGetCommPeriod(kBoard, &value), 0);
    EXPECT_EQ(value, 1000);
    const std::string p = plat::Format("%p", &value);
    // The refused GnSetCommPeriod writes only its entry line. The board's refusal is returned
    // without an exit line.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "GnGetAxisMap (" + p + ") - - + -\n",
                           "GnGetAxisMap (0xf) 0 0 - -\n",
                           "GnSetCommPeriod (50) - - + -\n",
                           "GnGetCommPeriod (" + p + ") - - + -\n",
                           "GnGetCommPeriod (1000) 0 0 - -\n",
                       }));

    // Below the normal level of the update-interval setter, its raised failure is not written.
    g_Log.SetLevel(2);
    // At level 2 neither update-interval refusal appears in the log. Only the comm-period read
    // writes its exit line, with the null pointer printed as sixteen zeros.
    EXPECT_EQ(GnSetStatusUpdateInterval(kBoard, 0), -87);
    EXPECT_EQ(GnGetStatusUpdateInterval(kBoard, nullptr), -87);
    EXPECT_EQ(GnGetCommPeriod(kBoard, nullptr), -87);
    EXPECT_EQ(Lines(), std::vector<std::string>{"GnGetCommPeriod (0000000000000000) -87 -87 - -\n"});
}

TEST_F(BoardControlExports, CommPeriodRestartsTheBoardOnTheNewPeriod)
{
    MoveOn(1);
    // 2000 is accepted, unlike 50 above. The board is then restarted on the new period.
    EXPECT_EQ(Stepping([] { return GnSetCommPeriod(kBoard, 2000); }), 0);
    int period = 0;
    EXPECT_EQ(GnGetCommPeriod(kBoard, &period), 0);
    EXPECT_EQ(period, 2000);
    EXPECT_FALSE(Card().Axis(1).servoOn) << "the restart leaves every servo off";
    const auto lines = Lines();
    // Only the first two lines are fixed. Further lines, if any, come from the restart.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "GnSetCommPeriod (2000) - - + -\n");
    EXPECT_EQ(lines[1], "GnSetCommPeriod (2000) 0 0 - -\n");
}

TEST_F(BoardControlExports, AlarmResetClearsTheAlarmTheStatusWordShows)
{
    // The fault is present for one step only. The code stays latched in the status afterwards, so
    // the reads below show an alarm that is no longer raised by the board.
    Faults().alarmCode[2] = 0x25;
    Step();
    Faults().alarmCode[2] = 0;
    int state = -1, code = -1;
    EXPECT_EQ(GnGetAlarmRes(kBoard, 2, &state), 0);
    // State 0 means no reset has been done yet, while the code still reads 0x25.
    EXPECT_EQ(state, 0);
    EXPECT_EQ(GnGetAlarmCode(kBoard, 2, &code), 0);
    EXPECT_EQ(code, 0x25);
    EXPECT_EQ(GnSetAlarmRes(kBoard, 2), 0);
    // The reset takes effect on the next step: the state reads 1 and the code reads 0.
    Step();
    EXPECT_EQ(GnGetAlarmRes(kBoard, 2, &state), 0);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(GnGetAlarmCode(kBoard, 2, &code), 0);
    EXPECT_EQ(code, 0);
    // Servo on succeeds once the alarm is cleared.
    EXPECT_EQ(Stepping([] { return GnSetServoOn(kBoard, 2, 1); }), 0);
    Lines();

    // A failed status read leaves the caller's variable and still writes the exit line.
    state = 7;
    // The failed read leaves the caller's 7 in place, and its exit line shows that 7.
    EXPECT_EQ(GnGetAlarmRes(kBoard, kNoNode, &state), -1002);
    EXPECT_EQ(state, 7);
    EXPECT_EQ(GnSetAlarmRes(kBoard, 3), 0);
    // The setter's lines show board and axis as (0,3).
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "GnGetAlarmRes (5," + plat::Format("%p", &state) + ") - - + -\n",
                           "GnGetAlarmRes (5,7) -1002 -1002 - -\n",
                           "GnSetAlarmRes (0,3) - - + -\n",
                           "GnSetAlarmRes (0,3) 0 0 - -\n",
                       }));
}

TEST_F(BoardControlExports, ResetCommStopsTheAxesAndReloadsTheNodeTable)
{
    MoveOn(1);
    const size_t from = JournalSize();
    EXPECT_EQ(Stepping([] { return GnResetComm(kBoard); }), 0);
    // Each journal entry reads command, parameters, then the board's reply. Command 70 is sent
    // once for each axis 0 to 3, then command 2 sets the comm state (target 0, item 3, value -1 as
    // ffffffff), then command 202 reloads the node table.
    EXPECT_EQ(JournalSince(from), (std::vector<std::string>{
                                      "70 0 -> 50000001",
                                      "70 1 -> 50000001",
                                      "70 2 -> 50000001",
                                      "70 3 -> 50000001",
                                      "2 0 3 ffffffff -> 0",
                                      "202 0 -> 50000001",
                                  }));
    EXPECT_FALSE(Card().Axis(1).moving);
    EXPECT_FALSE(Card().Axis(1).servoOn);
    TSlaveInfo info;
    // After the reload, node 4 is still listed as an I/O node.
    EXPECT_EQ(GnGetNodeInfo(kBoard, kIoNode, &info), 0);
    EXPECT_EQ(info.SlaveType, 1);
    const auto lines = Lines();
    // GnResetComm writes its log lines under the name of the comm-state setter, with its arguments
    // (0,3,-1).
    EXPECT_EQ(lines.front(), "GnSetCommStates (0,3,-1) - - + -\n");
    EXPECT_EQ(lines[1], "GnSetCommStates (0,3,-1) 0 0 - -\n");
}

TEST_F(BoardControlExports, ResetDeviceStopsTheAxesBeforeTheTablesReturnToDefaults)
{
    MoveOn(3);
    // A non-default pattern (mode 1, work speed 1000) is set, so that the default values read back
    // below can only come from the reset.
    ASSERT_EQ(CfgSetSpeedPattern(kBoard, 2, 1, 1000.0, 2000.0, 3000.0, 0.0, 0.0), 0);
    const size_t from = JournalSize();
    EXPECT_EQ(Stepping([] { return GnResetDevice(kBoard, 0x8); }), 0);
    const auto journal = JournalSince(from);
    // Five commands: one stop per axis, with axis 3 fourth, then command 16 carrying the 0x8 mask
    // last, so every axis is stopped before the defaults return.
    ASSERT_EQ(journal.size(), 5u);
    EXPECT_EQ(journal[3], "70 3 -> 50000001");
    EXPECT_EQ(journal[4], "16 8 -> 0");
    EXPECT_FALSE(Card().Axis(3).moving);
    int mode = 0;
    double work = 0, accel = 0, decel = 0, init = 0, end = 0;
    ASSERT_EQ(CfgGetSpeedPattern(kBoard, 2, &mode, &work, &accel, &decel, &init, &end), 0);
    // Mode 2 with work speed 400000 is the default pattern restored by the reset.
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(work, 400000.0);
}

TEST_F(BoardControlExports, EmergencyStopsByStopModeAndLastMoveAndClearingSendsNothing)
{
    struct Case {
        int stopMode;
        int homingIssued;
        const char* stop;
    } const cases[] = {{1, 0, "68 1 -> 50000001"}, {1, 1, "70 1 -> 50000001"}, {0, 0, "70 1 -> 50000001"}};
    MoveOn(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stop);
        g_HomingIssued = c.homingIssued;
        const size_t from = JournalSize();
        EXPECT_EQ(GnSetEmergency(kBoard, 1, c.stopMode, 1), 0);
        EXPECT_EQ(JournalSince(from), std::vector<std::string>{c.stop});
        int stopMode = -1, state = -1;
        // The read returns the stop mode just written and state 1.
        EXPECT_EQ(GnGetEmergency(kBoard, 1, &stopMode, &state), 0);
        EXPECT_EQ(stopMode, c.stopMode);
        EXPECT_EQ(state, 1);
    }
    const size_t from = JournalSize();
    // This start happens while the emergency is still set. It returns 0, yet the journal does not
    // grow across it or across the clearing that follows.
    EXPECT_EQ(SxVMoveStart(kBoard, 1, 0), 0);
    EXPECT_EQ(GnSetEmergency(kBoard, 1, 0, 0), 0);
    EXPECT_EQ(JournalSize(), from);
    Step(10);  // past the busy time of the last start
    // Once the emergency is cleared and the busy time has passed, the same start moves the axis.
    EXPECT_EQ(SxVMoveStart(kBoard, 1, 0), 0);
    Step();
    EXPECT_TRUE(Card().Axis(1).moving);
}

TEST_F(BoardControlExports, AnAxisMovingInAMapStopsWithItsMap)
{
    MoveOn(1);
    // Axis 1 is stopped first so that it can join the map with axis 2.
    ASSERT_EQ(SxStopEmg(kBoard, 1), 0);
    ASSERT_EQ(Stepping([] { return GnSetServoOn(kBoard, 2, 1); }), 0);
    // Mask 0b110 puts axes 1 and 2 into map 3.
    ASSERT_EQ(IxMapAxes(kBoard, 3, 0b110, 0), 0);
    const double distances[] = {100000.0, 100000.0};
    ASSERT_EQ(IxLineStart(kBoard, 3, distances), 0);
    Step(2);
    ASSERT_TRUE(Card().Axis(2).moving);
    const size_t from = JournalSize();
    EXPECT_EQ(GnSetEmergency(kBoard, 2, 0, 1), 0);
    // The emergency on a mapped axis stops its map with command 120 for map 3, not with an axis
    // stop. Both mapped axes then come to rest.
    EXPECT_EQ(JournalSince(from), std::vector<std::string>{"120 3 -> 50000001"});
    Step();
    EXPECT_FALSE(Card().Axis(1).moving);
    EXPECT_FALSE(Card().Axis(2).moving);
}

TEST_F(BoardControlExports, AnAxisInMapMotionWithoutAMapOfThisProcessIsNotFound)
{
    ASSERT_EQ(Stepping([] { return GnSetServoOn(kBoard, 1, 1); }), 0);
    ASSERT_EQ(Stepping([] { return GnSetServoOn(kBoard, 2, 1); }), 0);
    ASSERT_EQ(IxMapAxes(kBoard, 3, 0b110, 0), 0);
    const double distances[] = {1e6, 1e6};
    ASSERT_EQ(IxLineStart(kBoard, 3, distances), 0);
    Step(2);
    // The board keeps axes 1 and 2 in map motion while this process no longer knows a map for
    // them.
    ASSERT_TRUE(g_IxMgr.RemoveMap(kBoard, 3));  // as if another process had bound it
    MoveOn(3);
    Lines();

    SetLastError(0);
    // The emergency on such an axis fails with ERROR_NOT_FOUND and sends no stop.
    EXPECT_EQ(GnSetEmergency(kBoard, 1, 0, 1), -1168);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    int stopMode = -1, state = -1;
    EXPECT_EQ(GnGetEmergency(kBoard, 1, &stopMode, &state), 0);
    EXPECT_EQ(state, 1) << "the words stay written";
    // A device reset meets the same unfound map and fails with -1168.
    EXPECT_EQ(Stepping([] { return GnResetDevice(kBoard, 0); }), -1168);

    // The walk over every axis passes the axis it cannot stop, stops the others, then reports it.
    const size_t from = JournalSize();
    EXPECT_EQ(GnSetEmergencyAll(0, 1), -1168);
    const auto journal = JournalSince(from);
    // Axis 3 gets its stop exactly once. Axis 1 keeps moving, and the walk still ends with the
    // -1168 of the axis it passed.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "70 3 -> 50000001"), 1);
    Step();
    EXPECT_FALSE(Card().Axis(3).moving);
    EXPECT_TRUE(Card().Axis(1).moving);
    const auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "GnSetEmergencyAll (0,1) -1168 -1168 - -\n");
}

class TwoBoardExports : public ExportsOnBoard {
protected:
    board::MachineDescription Description() const override
    {
        // Board 0 has one axis and board 1 has two.
        return Describe("<machine><board id='0' axes='1'/><board id='1' axes='2'/></machine>");
    }
};

TEST_F(TwoBoardExports, EmergencyAllStopsEveryBoardPastAFailedStop)
{
    MoveOn(0, 0);
    MoveOn(0, 1);
    MoveOn(1, 1);
    // Board 0 gives no acknowledgement, so its stop times out.
    Faults(0).noAcknowledge = true;
    const size_t from = JournalSize(1);
    EXPECT_EQ(Stepping([] { return GnSetEmergencyAll(0, 1); }), ERR_REPLY_TIMEOUT);
    // The failure is returned without an exit line.
    EXPECT_EQ(Lines(), std::vector<std::string>{"GnSetEmergencyAll (0,1) - - + -\n"});
    // Board 1 still receives a stop for each of its two axes after board 0's failure.
    EXPECT_EQ(JournalSince(from, 1), (std::vector<std::string>{"70 0 -> 50000001", "70 1 -> 50000001"}));
    Step();
    EXPECT_FALSE(Card(1).Axis(0).moving);
    EXPECT_FALSE(Card(1).Axis(1).moving);
    int stopMode = -1, state = -1;
    // The global word reads stop mode 0 and state 1 despite the timeout.
    EXPECT_EQ(GnGetEmergencyAll(&stopMode, &state), 0);
    EXPECT_EQ(stopMode, 0);
    EXPECT_EQ(state, 1);
    for (int axis : {0, 1}) {
        EXPECT_EQ(GnGetEmergency(1, axis, &stopMode, &state), 0);
        EXPECT_EQ(state, 1);
    }
    // Axis 2 is beyond board 1's two axes and keeps state 0.
    EXPECT_EQ(GnGetEmergency(1, 2, &stopMode, &state), 0);
    EXPECT_EQ(state, 0);
}

}  // namespace
