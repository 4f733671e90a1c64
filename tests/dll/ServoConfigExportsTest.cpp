// The absolute-encoder, control-mode, torque, master/slave, servo parameter, monitor and gear-ratio
// exports on the simulated board: their checks, the control-mode guard, their lines and what reaches
// the DSP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>
#include "platform/Format.h"

#include "Brimlo.h"
#include "ControlModeGuard.h"
#include "Envelope.h"
#include "ExportFrame.h"
#include "ExportTest.h"

namespace {

using brimlo::testing::Refusal;

// Exercises the servo configuration exports against the simulated board. It covers argument checks
// and the control-mode guard that queries an axis's mode before mode-specific calls. It also
// covers master/slave following, servo parameters, the device ID, absolute-encoder home requests,
// load and revolution monitors, and the electronic gear ratio. Tests set state through exports run
// under Stepping, then compare results, the DSP journal and the call-log lines from Lines(). Hex
// prints a pointer's low 32 bits as 0x%x without padding, the form the ServoParam and
// AdvDeviceIDRead lines use.
std::string Hex(const void* p)
{
    return plat::Format("0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
}

// Every call runs while the machine steps: most of these wait for a deferred reply.
class ServoConfigExports : public brimlo::testing::ExportTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and ClearEmergencies then runs against it before any
        // test body.
        ExportTest::SetUp();
        ClearEmergencies();
    }

    // Sets an axis's control mode and stops the test if that fails. Lines() then drops the call's
    // lines, so each test's expected lines begin after it.
    void SetMode(int axis, int mode)
    {
        ASSERT_EQ(Stepping([=] { return GnSetControlMode(kBoard, axis, mode); }), 0);
        Lines();
    }
};

TEST_F(ServoConfigExports, RefusesBadArgumentsBeforeAnyRequest)
{
    int value = 0;
    int second = 0;
    unsigned char data[128] = {};
    // Each case holds a label, the call and the expected return; no last error is checked here.
    // The limits come from the refused cases and the accepted ones elsewhere. Axis 32 is refused,
    // as are control modes 3 and -1, torque beyond ±1000, directions -1 and 2, and parameter sizes
    // 5 and -1. A device ID of 65 bytes is refused while 64 works. Gear ratios below 1/10 or above
    // 2000/1 are refused, as are terms above 2^20 and a zero denominator.
    const std::vector<Refusal> cases = {
        {"GnSetABSMode mode 2", [] { return GnSetABSMode(kBoard, 0, 2); }, -87},
        {"GnSetABSMode axis 32", [] { return GnSetABSMode(kBoard, 32, 1); }, -87},
        {"GnGetABSMode null", [] { return GnGetABSMode(kBoard, 0, nullptr); }, -87},
        {"GnABSUpdate board not loaded", [] { return GnABSUpdate(kAbsentBoard); }, -1168},
        {"GnSetControlMode mode 3", [] { return GnSetControlMode(kBoard, 0, 3); }, -87},
        {"GnSetControlMode mode -1", [] { return GnSetControlMode(kBoard, 0, -1); }, -87},
        {"GnSetPositionTorqueMode switch 2", [] { return GnSetPositionTorqueMode(kBoard, 0, 2); }, -87},
        {"StSetTorque 1001", [] { return StSetTorque(kBoard, 0, 1001); }, -87},
        {"StSetTorque -1001", [] { return StSetTorque(kBoard, 0, -1001); }, -87},
        {"StGetTorqueLimit direction 2", [&] { return StGetTorqueLimit(kBoard, 0, 2, &value); }, -87},
        {"StSetTorqueLimit direction -1", [] { return StSetTorqueLimit(kBoard, 0, -1, 5); }, -87},
        {"StGetVelocity null", [] { return StGetVelocity(kBoard, 0, nullptr); }, -87},
        {"StGetAbsHomeRequest axis -1", [&] { return StGetAbsHomeRequest(kBoard, -1, &value); }, -87},
        {"MsRegisterSlave to itself", [] { return MsRegisterSlave(kBoard, 4, 4); }, ERR_SLAVE_IS_MASTER},
        {"MsRegisterSlave master 32", [] { return MsRegisterSlave(kBoard, 4, 32); }, -87},
        {"MsGetMasterAxis null", [] { return MsGetMasterAxis(kBoard, 1, nullptr); }, -87},
        {"ServoParamRead size 5", [&] { return ServoParamRead(kBoard, 0, 1, 5, data); }, -87},
        {"ServoParamWrite size -1", [&] { return ServoParamWrite(kBoard, 0, 1, -1, data); }, -87},
        {"ServoParamSet null", [] { return ServoParamSet(kBoard, 0, 1, 2, nullptr); }, -87},
        {"AdvDeviceIDRead 65 bytes", [&] { return AdvDeviceIDRead(kBoard, 0, 0, 0, 65, data); }, -87},
        {"GnGetServoLoad second null", [&] { return GnGetServoLoad(kBoard, 0, &value, nullptr, &value); }, -87},
        {"GnGetServoRev both null", [] { return GnGetServoRev(kBoard, 0, nullptr, nullptr); }, -87},
        {"Gear ratio 1/20", [] { return GnSetElectronicGearRatio(kBoard, 0, 1, 20); }, -87},
        {"Gear ratio 1/11", [] { return GnSetElectronicGearRatio(kBoard, 0, 1, 11); }, -87},
        {"Gear ratio 2001/1", [] { return GnSetElectronicGearRatio(kBoard, 0, 2001, 1); }, -87},
        {"Gear numerator above 2^20", [] { return GnSetElectronicGearRatio(kBoard, 0, 1048577, 1000); }, -87},
        {"Gear denominator 0", [] { return GnSetElectronicGearRatio(kBoard, 0, 5, 0); }, -87},
        {"GnGetElectronicGearRatio null", [&] { return GnGetElectronicGearRatio(kBoard, 0, &value, nullptr); }, -87},
        {"GnGetElectronicGearRatio board", [&] { return GnGetElectronicGearRatio(kAbsentBoard, 0, &value, &second); },
         -1168},
    };
    // The journal size is taken before the table, so an unchanged size afterwards means no refused
    // call reached the DSP.
    const size_t commands = JournalLines().size();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.result);
    }
    EXPECT_EQ(JournalLines().size(), commands);

    // StGetTorque clears its output even when the board is missing, so 55 becomes 0.
    int torque = 55;
    EXPECT_EQ(StGetTorque(kAbsentBoard, 0, &torque), -1168);
    EXPECT_EQ(torque, 0);
}

TEST_F(ServoConfigExports, GuardLetsOnlyTheFunctionsOfTheAxisModeThrough)
{
    int value = -1;
    // In velocity mode the torque calls and StGetTorqueVelLimit return ERR_CONTROL_MODE and leave
    // their output alone, while StSetVelocity reaches the DSP.
    SetMode(1, kVelocityControl);
    EXPECT_EQ(Stepping([] { return StSetTorqueVelLimit(kBoard, 1, 300); }), ERR_CONTROL_MODE);
    EXPECT_EQ(Stepping([] { return StSetTorque(kBoard, 1, 10); }), ERR_CONTROL_MODE);
    EXPECT_EQ(Stepping([] { return StSetVelocity(kBoard, 1, 300); }), 0);
    // The journal prints the arguments in hex: axis 1, and 300 as 12c.
    EXPECT_EQ(LastJournal(), "478 1 12c -> 50000001");
    EXPECT_EQ(Stepping([&] { return StGetVelocity(kBoard, 1, &value); }), 0);
    EXPECT_EQ(value, 300);
    value = -1;
    EXPECT_EQ(Stepping([&] { return StGetTorqueVelLimit(kBoard, 1, &value); }), ERR_CONTROL_MODE);
    EXPECT_EQ(value, -1);

    SetMode(1, kTorqueControl);
    EXPECT_EQ(Stepping([] { return StSetVelocity(kBoard, 1, 5); }), ERR_CONTROL_MODE);
    EXPECT_EQ(Stepping([] { return StSetTorque(kBoard, 1, -1000); }), 0);
    // -1000 is journaled as its 32-bit two's complement, fffffc18.
    EXPECT_EQ(LastJournal(), "476 1 fffffc18 -> 50000001");
    EXPECT_EQ(Stepping([&] { return StGetTorqueVelLimit(kBoard, 1, &value); }), 0);
    EXPECT_EQ(value, 300) << "the velocity and its limit are one setting";
    // The position-torque switch has its own refusal, ERR_NOT_POSITION_MODE. Its getter, the
    // torque limit and slave registration report ERR_CONTROL_MODE.
    EXPECT_EQ(Stepping([] { return GnSetPositionTorqueMode(kBoard, 1, 1); }), ERR_NOT_POSITION_MODE);
    EXPECT_EQ(Stepping([&] { return GnGetPositionTorqueMode(kBoard, 1, &value); }), ERR_CONTROL_MODE);
    EXPECT_EQ(Stepping([] { return StSetTorqueLimit(kBoard, 1, 0, 50); }), ERR_CONTROL_MODE);
    // MsRegisterSlave takes the slave first and the master second. Axis 1 in torque mode is
    // refused as a slave, but it can serve as a master.
    EXPECT_EQ(Stepping([] { return MsRegisterSlave(kBoard, 1, 0); }), ERR_CONTROL_MODE);
    EXPECT_EQ(Stepping([] { return MsRegisterSlave(kBoard, 0, 1); }), 0) << "the master's mode is not asked";
    EXPECT_EQ(Stepping([] { return MsUnregisterSlave(kBoard, 0); }), 0);

    // In position mode the switch, its getter and the torque limit all pass, and direction 1's
    // limit reads back 250.
    SetMode(1, kPositionControl);
    EXPECT_EQ(Stepping([] { return GnSetPositionTorqueMode(kBoard, 1, 1); }), 0);
    EXPECT_EQ(Stepping([&] { return GnGetPositionTorqueMode(kBoard, 1, &value); }), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(Stepping([] { return StSetTorqueLimit(kBoard, 1, 1, 250); }), 0);
    EXPECT_EQ(Stepping([&] { return StGetTorqueLimit(kBoard, 1, 1, &value); }), 0);
    EXPECT_EQ(value, 250);
    EXPECT_EQ(Stepping([&] { return GnGetControlMode(kBoard, 1, &value); }), 0);
    EXPECT_EQ(value, kPositionControl);
}

TEST_F(ServoConfigExports, FailedModeQueryLetsTheCallGoOn)
{
    SetMode(2, kPositionControl);
    Faults().noAcknowledge = true;
    // The query times out; the torque command is sent anyway and times out in its turn.
    EXPECT_EQ(Stepping([] { return StSetTorque(kBoard, 2, 100); }), ERR_REPLY_TIMEOUT);
    EXPECT_EQ(Stepping([] { return MsUnregisterSlave(kBoard, 2); }), ERR_REPLY_TIMEOUT);
    // The timed-out StSetTorque left no lines. Only MsUnregisterSlave's entry and exit lines
    // remain, with -5 in both result columns.
    const auto lines = Lines();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "MsUnregisterSlave (0, 2) - - + -\n",
                         "MsUnregisterSlave (0, 2) -5 -5 - -\n",
                     }));
}

TEST_F(ServoConfigExports, SlaveAxisFollowsItsMastersMove)
{
    ServoOn(0);
    ServoOn(3);
    int master = 7;
    // A free axis reports -1 as its master; the variable is preset to 7 to show the export writes
    // it.
    EXPECT_EQ(Stepping([&] { return MsGetMasterAxis(kBoard, 3, &master); }), 0);
    EXPECT_EQ(master, -1);
    EXPECT_EQ(Stepping([] { return MsUnregisterSlave(kBoard, 3); }), 0) << "as the loader does, registered or not";
    EXPECT_EQ(Stepping([] { return MsRegisterSlave(kBoard, 3, 0); }), 0);
    EXPECT_EQ(Stepping([&] { return MsGetMasterAxis(kBoard, 3, &master); }), 0);
    EXPECT_EQ(master, 0);

    // Axis 0 moves 12000 counts. One more Step lets the move finish, and slave axis 3's count
    // matches it.
    EXPECT_EQ(Stepping([] { return SxMove(kBoard, 0, 12000.0, 1); }), 0);
    Step();
    EXPECT_EQ(Card().Axis(0).counter0, 12000);
    int count = 0;
    EXPECT_EQ(StGetCount(kBoard, 3, 0, &count), 0);
    EXPECT_EQ(count, 12000);

    // Axis 3 already follows axis 0, so ERR_MS_SLAVE_HAS_MASTER. Axis 0 is itself a master and
    // cannot become a slave, so ERR_MS_SLAVE_IS_MASTER.
    EXPECT_EQ(Stepping([] { return MsRegisterSlave(kBoard, 3, 1); }), ERR_MS_SLAVE_HAS_MASTER);
    EXPECT_EQ(Stepping([] { return MsRegisterSlave(kBoard, 0, 2); }), ERR_MS_SLAVE_IS_MASTER);
    EXPECT_EQ(Stepping([] { return MsUnregisterSlave(kBoard, 3); }), 0);
    // Once axis 3 is unregistered, the master's -2000 move no longer reaches it, and it stays at
    // 12000.
    EXPECT_EQ(Stepping([] { return SxMove(kBoard, 0, -2000.0, 1); }), 0);
    Step();
    EXPECT_EQ(StGetCount(kBoard, 3, 0, &count), 0);
    EXPECT_EQ(count, 12000);

    const auto lines = Lines();
    // Each line must appear exactly once, with the spelling and spacing the exports write.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MsRegisterSlave  (0, 3, 0) 0 0 - -\n"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MsRegisterSlave (0, 3, 1) -1090 -1090 - -\n"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "MsGetMaterAxis  (0, 3, 0) 0 0 - -\n"), 1);
}

TEST_F(ServoConfigExports, ParametersTravelAsOneWordOfTheirFirstBytes)
{
    const unsigned char in[] = {0xAB, 0xCD, 0xEF, 0x01};
    // ServoParamSet packs the first four bytes little-endian into one word: AB CD EF 01 becomes
    // 0x01EFCDAB, logged as 32492971. ServoParamWrite with size 1 sends only 0xab, journaled as
    // 504 1 29 1 ab, since parameter 41 is 0x29.
    EXPECT_EQ(Stepping([&] { return ServoParamSet(kBoard, 1, 40, 4, in); }), 0);
    EXPECT_EQ(Stepping([&] { return ServoParamWrite(kBoard, 1, 41, 1, in); }), 0);
    EXPECT_EQ(LastJournal(), "504 1 29 1 ab -> 0");
    EXPECT_EQ(Stepping([] { return ServoParamValidate(kBoard, 1, 0); }), 0);

    unsigned char out[8];
    std::memset(out, 0x77, sizeof(out));
    // With size 2, parameter 40 gives only its low two bytes, 0xCDAB = 52651. The export writes
    // all eight bytes of out, the rest as zeros, over the 0x77 fill.
    EXPECT_EQ(Stepping([&] { return ServoParamRead(kBoard, 1, 40, 2, out); }), 0);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 8), (std::vector<unsigned char>{0xAB, 0xCD, 0, 0, 0, 0, 0, 0}));
    // Parameter 41 holds 0xab from the one-byte write, so size 4 gives 171 with zero upper bytes.
    EXPECT_EQ(Stepping([&] { return ServoParamRead(kBoard, 1, 41, 4, out); }), 0);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[1], 0);

    const std::string p = Hex(in);
    const std::string q = Hex(out);
    // Entry lines print the buffer pointer; exit lines print the value word in its place, followed
    // by the result.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "ServoParamSet (1, 40, 4, " + p + ") - - + -\n",
                           "ServoParamSet (1, 40, 4, 32492971) 0 - -\n",
                           "ServoParamWrite (1, 41, 1, " + p + ") - - + -\n",
                           "ServoParamWrite (1, 41, 1, 171) 0 - -\n",
                           "ServoParamValidate (1, 0) - - + -\n",
                           "ServoParamValidate (1, 0) 0 - -\n",
                           "ServoParamRead (1, 40, 2, " + q + ") - - + -\n",
                           "ServoParamRead (1, 40, 2, " + q + ") 52651 0 - -\n",
                           "ServoParamRead (1, 41, 4, " + q + ") - - + -\n",
                           "ServoParamRead (1, 41, 4, " + q + ") 171 0 - -\n",
                       }));
}

TEST_F(ServoConfigExports, ParameterStatusWordsComeBackUnmapped)
{
    unsigned char data[8] = {};
    // There is no axis 7, so the DSP's status word comes back unmapped as the return value. The
    // exit line prints it in decimal, 1342177297, after a 0 in the value column.
    EXPECT_EQ(Stepping([&] { return ServoParamRead(kBoard, 7, 1, 4, data); }), 0x50000011) << "no axis 7";
    // Size 5 is refused locally without Stepping, yet it still logs an entry line and an exit line
    // with -87.
    EXPECT_EQ(ServoParamRead(kBoard, 1, 1, 5, data), -87);
    Faults().noAcknowledge = true;
    // Without an acknowledgement, the validate returns 0x50000002, which is logged as 1342177282.
    EXPECT_EQ(Stepping([] { return ServoParamValidate(kBoard, 1, 1); }), 0x50000002);
    const std::string d = Hex(data);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "ServoParamRead (7, 1, 4, " + d + ") - - + -\n",
                           "ServoParamRead (7, 1, 4, " + d + ") 0 1342177297 - -\n",
                           "ServoParamRead (1, 1, 5, " + d + ") - - + -\n",
                           "ServoParamRead (1, 1, 5, " + d + ") 0 -87 - -\n",
                           "ServoParamValidate (1, 1) - - + -\n",
                           "ServoParamValidate (1, 1) 1342177282 - -\n",
                       }));
}

TEST_F(ServoConfigExports, DeviceIdCopiesTheBytesAskedFor)
{
    char id[65];
    std::memset(id, '#', sizeof(id));
    // With size 0 the request is sent but no byte is copied, so id[0] keeps its '#'.
    EXPECT_EQ(Stepping([&] { return AdvDeviceIDRead(kBoard, 2, 0, 0, 0, id); }), 0);
    EXPECT_EQ(LastJournal().rfind("510 2 0 0 0 -> 0 ", 0), 0u) << "sent, nothing copied";
    EXPECT_EQ(id[0], '#');
    // The ID string ends within the 64 bytes asked for, and id[64], just past the copy, stays '#'.
    EXPECT_EQ(Stepping([&] { return AdvDeviceIDRead(kBoard, 2, 1, 0, 64, id); }), 0);
    EXPECT_STREQ(id, "SN00001002");
    EXPECT_EQ(id[64], '#');
    const auto lines = Lines();
    // Two calls with an entry and an exit line each.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "AdvDeviceIDRead (2, 1, 0, 64, " + Hex(id) + ") 0 0 - -\n");
}

TEST_F(ServoConfigExports, AbsoluteEncoderAsksForItsHomeUntilSet)
{
    int mode = -1, request = -1;
    // ABS mode is turned on for axis 2. After the next Step the home request reads 1, and
    // StGetAbsHomeRequest needs no Stepping.
    EXPECT_EQ(Stepping([] { return GnSetABSMode(kBoard, 2, 1); }), 0);
    EXPECT_EQ(Stepping([&] { return GnGetABSMode(kBoard, 2, &mode); }), 0);
    EXPECT_EQ(mode, 1);
    Step();
    EXPECT_EQ(StGetAbsHomeRequest(kBoard, 2, &request), 0);
    EXPECT_EQ(request, 1);
    // Setting the home, updating and one more Step clear the request. GnABSUpdate is journaled as
    // 42 0.
    EXPECT_EQ(Stepping([] { return GnSetABSHome(kBoard, 2); }), 0);
    EXPECT_EQ(Stepping([] { return GnABSUpdate(kBoard); }), 0);
    EXPECT_EQ(LastJournal(), "42 0 -> 0");
    Step();
    EXPECT_EQ(StGetAbsHomeRequest(kBoard, 2, &request), 0);
    EXPECT_EQ(request, 0);
    // Axis 6 has no node and gives ERR_NO_NODE. GnSetABSHome on axis 9 gets the DSP's status word
    // back unmapped.
    EXPECT_EQ(StGetAbsHomeRequest(kBoard, 6, &request), ERR_NO_NODE);
    EXPECT_EQ(Stepping([] { return GnSetABSHome(kBoard, 9); }), 0x50000011);
    // In this sequence the setters log only entry lines on success, and the getters add exit lines
    // with the value read. The axis 6 failure logs no exit line, while the axis 9 DSP failure
    // does.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "GnSetABSMode (2, 1) - - + -\n",
                           plat::Format("GnGetABSMode (2,%p) - - + -\n", &mode),
                           "GnGetABSMode (2,1) 0 0 - -\n",
                           plat::Format("StGetAbsHomeRequest (2,%p) - - + -\n", &request),
                           "StGetAbsHomeRequest (2,1) 0 0 - -\n",
                           "GnSetABSHome (0, 2) - - + -\n",
                           "GnABSUpdate (0) - - + -\n",
                           plat::Format("StGetAbsHomeRequest (2,%p) - - + -\n", &request),
                           "StGetAbsHomeRequest (2,0) 0 0 - -\n",
                           plat::Format("StGetAbsHomeRequest (6,%p) - - + -\n", &request),
                           "GnSetABSHome (0, 9) - - + -\n",
                           "GnSetABSHome (0, 9) 1342177297 1342177297 - -\n",
                       }));
}

TEST_F(ServoConfigExports, LinesPrintValuesWhereTheirFormatHasPointers)
{
    int value = 0;
    // Axis 1 is put in torque mode so the final StSetTorque passes the guard.
    SetMode(1, kTorqueControl);
    EXPECT_EQ(GnSetControlMode(kBoard, 1, 7), -87);
    EXPECT_EQ(StSetTorque(kBoard, 2, -1001), -87);
    EXPECT_EQ(StSetTorqueLimit(kBoard, 3, 2, 40), -87);
    EXPECT_EQ(StGetTorqueLimit(kBoard, 3, 2, &value), -87);
    EXPECT_EQ(GnGetServoRev(kBoard, 1, nullptr, nullptr), -87);
    EXPECT_EQ(MsGetMasterAxis(kBoard, 40, &value), -87);
    EXPECT_EQ(Stepping([] { return StSetTorque(kBoard, 1, 12); }), 0);
    // Where a line format has pointer fields, the integer arguments print as 16 hex digits: 7,
    // -1001 as FFFFFFFFFFFFFC17, and 40 as 0000000000000028. StSetTorqueLimit puts its direction,
    // 2, in the first result column.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "GnSetControlMode (1,0000000000000007) -87 -87 - -\n",
                           "StSetTorque (2,FFFFFFFFFFFFFC17) -87 -87 - -\n",
                           "StSetTorqueLimit (3,0000000000000028) 2 -87 - -\n",
                           "StGetTorqueLimit (3,0000000000000002) -87 -87 - -\n",
                           "GnGetServoRev (1) - - + -\n",
                           "GnGetServoRev (1,0000000000000000,0000000000000000) -87 -87 - -\n",
                           "MsGetMaterAxis (0, 40, 0) -87 -87 - -\n",
                           "StSetTorque (1) (12) 0 0 - -\n",
                       }));
}

TEST_F(ServoConfigExports, MonitorsAndGearRatio)
{
    ServoOn(1);
    ASSERT_EQ(Stepping([] { return SxMove(kBoard, 1, 300000.0, 1); }), 0);
    // Counter 1 is set to 3 × 131072 + 5 = 393221 while axis 1 moves, and then one Step runs.
    ASSERT_EQ(StSetCount(kBoard, 1, 1, 3 * 131072 + 5), 0);
    Step();
    int load[3] = {-1, -1, -1};
    // While the axis moves, the first load value reads 0 and the third is positive.
    EXPECT_EQ(GnGetServoLoad(kBoard, 1, &load[0], &load[1], &load[2]), 0);
    EXPECT_EQ(load[0], 0);
    EXPECT_GT(load[2], 0);
    int within = -1;
    // A null pointer is accepted when the other is given. The within-revolution value 5 is what
    // remains of 393221 after three 131072-count revolutions.
    EXPECT_EQ(GnGetServoRev(kBoard, 1, nullptr, &within), 0);
    EXPECT_EQ(within, 5);

    EXPECT_EQ(Stepping([] { return GnSetElectronicGearRatio(kBoard, 1, 4194, 4096); }), 0);
    // 4194/4096 goes out as parameters 6 and 7 in hex: 4194 is 1062 and 4096 is 1000.
    EXPECT_EQ(LastJournal(), "34 1 6 1062 7 1000 -> 50000001");
    // These boundary ratios all pass: 1/10, 2000/1 and 2^20/2^20.
    for (const auto& [n, d] : std::vector<std::pair<int, int>>{{1, 10}, {2000, 1}, {1048576, 1048576}})
        EXPECT_EQ(Stepping([=] { return GnSetElectronicGearRatio(kBoard, 2, n, d); }), 0) << n << "/" << d;
    int numerator = -1, denominator = -1;
    EXPECT_EQ(Stepping([&] { return GnGetElectronicGearRatio(kBoard, 1, &numerator, &denominator); }), 0);
    EXPECT_EQ(numerator, 4194);
    EXPECT_EQ(denominator, 4096);
    int32_t parameter[2] = {};  // the export fills 8 bytes
    EXPECT_EQ(Stepping([&] { return ServoParamRead(kBoard, 1, 6, 4, parameter); }), 0);
    EXPECT_EQ(parameter[0], 4194) << "the gear ratio is the amplifier's parameters 6 and 7";
    Faults().noAcknowledge = true;
    // With no acknowledgement the getter still returns 0 but leaves zeros in its outputs.
    EXPECT_EQ(Stepping([&] { return GnGetElectronicGearRatio(kBoard, 1, &numerator, &denominator); }), 0);
    EXPECT_EQ(denominator, 0) << "nothing was read";
}

}  // namespace
