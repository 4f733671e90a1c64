// What the export families share: the board check comes before the argument checks, and a getter
// whose request fails leaves the caller's variable as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <windows.h>
#include "win32/TestHooks.h"

#include "Brimlo.h"
#include "ExportTest.h"

namespace {

constexpr int kModule = 4;  // the default machine's I/O node, with two pulse-output channels
// A value no getter in these cases would produce, so any write to the variable is seen.
constexpr int kUntouched = -4321;
// SxMove refuses a non-number distance, which gives a bad argument that is not a range error.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The base class provides kBoard, the loaded board; kAbsentBoard, which is not loaded; and
// DspCommands.
class ExportContract : public brimlo::testing::ExportTest {};

// One export per family, with one argument its checks refuse, and its result on a loaded board.
struct BadArgument {
    // Names the case in SCOPED_TRACE.
    const char* what;
    // Takes the board so that the same call can be made on the loaded board and on the absent one.
    std::function<int(int board)> call;
    // -87 is the negated ERROR_INVALID_PARAMETER; families with their own refusal code pass it as
    // the third field.
    int refused = -87;
};

TEST_F(ExportContract, BoardIsCheckedBeforeAnyArgument)
{
    int value = 0;
    int axes[] = {0, 1};
    double distances[] = {1.0, 2.0};
    unsigned word = 0;
    // Each case breaks one argument only: an axis of 32, a null output pointer, a count of 0, a
    // map of 16, or a property or value out of range.
    const std::vector<BadArgument> cases = {
        {"GnSetServoOn axis 32", [](int b) { return GnSetServoOn(b, 32, 1); }},
        {"GnGetServoOn null", [](int b) { return GnGetServoOn(b, 0, nullptr); }},
        {"GnTotalDIOChannel null", [](int b) { return GnTotalDIOChannel(b, kModule, nullptr); }},
        {"DiGetLogic null", [](int b) { return DiGetLogic(b, kModule, 0, nullptr); }},
        {"DoGetLogic null", [](int b) { return DoGetLogic(b, kModule, 0, nullptr); }},
        {"DioGetIomode null", [](int b) { return DioGetIomode(b, kModule, 0, nullptr); }},
        {"CfgSetMioProperty property 11", [](int b) { return CfgSetMioProperty(b, 0, 11, 0); }},
        {"SxMove axis 32", [](int b) { return SxMove(b, 32, 1.0, 0); }},
        {"SxMove not a number", [](int b) { return SxMove(b, 0, kNaN, 0); }},
        {"SxIsDone null", [](int b) { return SxIsDone(b, 0, nullptr); }},
        {"MxMove count 0", [&](int b) { return MxMove(b, 0, axes, distances, 0); }},
        {"IxMapAxes map 16", [](int b) { return IxMapAxes(b, 16, 3, 0); }},
        {"IxIsDone null", [](int b) { return IxIsDone(b, 0, nullptr); }},
        {"HomeSetOffset axis 32", [](int b) { return HomeSetOffset(b, 32, 0.0); }},
        {"HomeIsBusy null", [](int b) { return HomeIsBusy(b, 0, nullptr); }},
        {"OverrideSpeedSet axis 32", [](int b) { return OverrideSpeedSet(b, 32); }},
        {"StGetCount null", [](int b) { return StGetCount(b, 0, 0, nullptr); }},
        {"StGetCount axis 32", [&](int b) { return StGetCount(b, 32, 0, &value); }},
        {"StGetPosition axis 32", [](int b) {
             // A real local, so that only the axis is wrong in this case.
             double position = 0;
             return StGetPosition(b, 32, 0, &position);
         }},
        {"StSxReadMotionState axis 32", [&](int b) { return StSxReadMotionState(b, 32, &value); }},
        {"StIxReadMotionState map 16", [&](int b) { return StIxReadMotionState(b, 16, &value); }},
        {"StGetTorque null", [](int b) { return StGetTorque(b, 0, nullptr); }},
        {"ReadMemPortDW null", [](int b) { return ReadMemPortDW(b, 0, 0, nullptr); }, RAW_NULL_POINTER},
        {"DpramRead null", [](int b) { return DpramRead(b, 0, 4, nullptr); }, RAW_NULL_POINTER},
        {"MsRegisterSlave slave 32", [](int b) { return MsRegisterSlave(b, 32, 0); }},
        {"ServoParamRead axis 32", [&](int b) { return ServoParamRead(b, 32, 0, 4, &word); }},
        {"PmGnSetServoOn on 2", [](int b) { return PmGnSetServoOn(b, kModule, 0, 2); }},
        // The pulse-output family raises its own code for a channel or pointer it refuses.
        {"PmSxMoveStart channel 2", [](int b) { return PmSxMoveStart(b, kModule, 2, 1.0); }, -10},
        {"PmStGetCount null", [](int b) { return PmStGetCount(b, kModule, 0, 0, nullptr); }, -10},
    };
    // Counted before the cases, so the check at the end shows that no call, refused or not, sent a
    // command to the board.
    const size_t commands = DspCommands();
    for (const BadArgument& c : cases) {
        SCOPED_TRACE(c.what);
        // On the loaded board the bad argument is what refuses the call, which proves the argument
        // really is bad.
        EXPECT_EQ(c.call(kBoard), c.refused) << "the argument is refused on a loaded board";
        // Cleared first, so the 1168 read below must come from this call.
        SetLastError(0);
        // The same bad argument on an unloaded board gives -1168, even in the families whose own
        // refusal code is -10, so the board check runs first.
        EXPECT_EQ(c.call(kAbsentBoard), -1168);
        EXPECT_EQ(GetLastError(), 1168u);
    }
    // No command reached the board in either round of calls.
    EXPECT_EQ(DspCommands(), commands);
}

// A getter with a sentinel in the caller's variable, called while the device call fails.
struct Getter {
    const char* what;
    // Gets one pointer for its result and ignores the other.
    std::function<int(int* value, double* real)> call;
    // Picks which pointer the call receives; the other is passed as null.
    bool real;  // the value is the double
};

TEST_F(ExportContract, GetterLeavesTheCallersValueWhenTheRequestFails)
{
    const std::vector<Getter> cases = {
        {"GnGetServoOn", [](int* v, double*) { return GnGetServoOn(kBoard, 0, v); }, false},
        {"GnGetAlarmCode", [](int* v, double*) { return GnGetAlarmCode(kBoard, 0, v); }, false},
        {"SxIsDone", [](int* v, double*) { return SxIsDone(kBoard, 0, v); }, false},
        {"IxIsDone", [](int* v, double*) { return IxIsDone(kBoard, 0, v); }, false},
        {"HomeIsBusy", [](int* v, double*) { return HomeIsBusy(kBoard, 0, v); }, false},
        {"StGetCount", [](int* v, double*) { return StGetCount(kBoard, 0, 0, v); }, false},
        {"StGetPosition", [](int*, double* r) { return StGetPosition(kBoard, 0, 0, r); }, true},
        {"StGetSpeed", [](int*, double* r) { return StGetSpeed(kBoard, 0, 0, r); }, true},
        {"StSxReadMotionState", [](int* v, double*) { return StSxReadMotionState(kBoard, 0, v); }, false},
        {"StIxReadMotionState", [](int* v, double*) { return StIxReadMotionState(kBoard, 0, v); }, false},
        {"StReadMioStatuses", [](int* v, double*) { return StReadMioStatuses(kBoard, 0, v); }, false},
        {"StGetMotionMode", [](int* v, double*) { return StGetMotionMode(kBoard, 0, v); }, false},
        {"StSxGetLastError", [](int* v, double*) { return StSxGetLastError(kBoard, 0, v); }, false},
        {"StIxGetLastError", [](int* v, double*) { return StIxGetLastError(kBoard, 0, v); }, false},
        {"StGetMultiRevCnt", [](int* v, double*) { return StGetMultiRevCnt(kBoard, 0, v); }, false},
        {"StGetOneRevPos", [](int* v, double*) { return StGetOneRevPos(kBoard, 0, v); }, false},
        {"StGetTorqueLimit", [](int* v, double*) { return StGetTorqueLimit(kBoard, 0, 0, v); }, false},
        {"PmGnGetServoOn", [](int* v, double*) { return PmGnGetServoOn(kBoard, kModule, 0, v); }, false},
        {"PmSxIsDone", [](int* v, double*) { return PmSxIsDone(kBoard, kModule, 0, v); }, false},
        {"PmStGetCount", [](int* v, double*) { return PmStGetCount(kBoard, kModule, 0, 0, v); }, false},
        {"PmStGetPosition", [](int*, double* r) { return PmStGetPosition(kBoard, kModule, 0, 0, r); }, true},
        {"PmStGetSpeed", [](int*, double* r) { return PmStGetSpeed(kBoard, kModule, 0, 0, r); }, true},
        {"PmStReadMotionState", [](int* v, double*) { return PmStReadMotionState(kBoard, kModule, 0, v); }, false},
        {"PmStReadMIOStatus", [](int* v, double*) { return PmStReadMIOStatus(kBoard, kModule, 0, v); }, false},
    };
    for (const Getter& c : cases) {
        SCOPED_TRACE(c.what);
        // Both variables start at the sentinel, and both are checked, so a write to either one
        // shows.
        int value = kUntouched;
        double real = kUntouched;
        // The device I/O calls fail with ERROR_GEN_FAILURE only during this one call; the (0, 0)
        // call that follows turns the failure off for later cases.
        win32::test::FailDeviceIoControl(ERROR_GEN_FAILURE, -1);
        // The pointer the getter does not use is null, so only the pointer for the getter's own
        // value can be written.
        const int result = c.call(c.real ? nullptr : &value, c.real ? &real : nullptr);
        win32::test::FailDeviceIoControl(0, 0);
        // Only a nonzero result is required, since the families report the failure with their own
        // codes.
        EXPECT_NE(result, 0);
        EXPECT_EQ(value, kUntouched);
        EXPECT_EQ(real, kUntouched);
    }
}

// A scaled getter reads into a local and scales it into the caller's variable only on success: a
// request that comes back aborted or refused by the driver leaves the variable as it was.
struct ScaledRead {
    const char* what;
    std::function<int(double* real)> call;
    // A busy axis is the case this flag imitates.
    bool aborted;  // the request is aborted, as the driver does with a busy axis
    // The result the export must return in this case.
    int result;
};

TEST_F(ExportContract, ScaledGetterLeavesTheCallersValueWhenTheRequestComesBackFailed)
{
    const std::vector<ScaledRead> cases = {
        {"StGetPosition aborted", [](double* r) { return StGetPosition(kBoard, 0, 0, r); }, true, ERR_IO_ABORTED},
        {"StGetSpeed aborted", [](double* r) { return StGetSpeed(kBoard, 0, 0, r); }, true, ERR_IO_ABORTED},
        {"PmStGetPosition aborted", [](double* r) { return PmStGetPosition(kBoard, kModule, 0, 0, r); }, true,
         ERR_IO_ABORTED},
        {"PmStGetSpeed aborted", [](double* r) { return PmStGetSpeed(kBoard, kModule, 0, 0, r); }, true,
         ERR_IO_ABORTED},
        {"PmStGetPosition index 4", [](double* r) { return PmStGetPosition(kBoard, kModule, 0, 4, r); }, false,
         -1011},
        {"PmStGetSpeed source 4", [](double* r) { return PmStGetSpeed(kBoard, kModule, 0, 4, r); }, false, -1011},
    };
    for (const ScaledRead& c : cases) {
        SCOPED_TRACE(c.what);
        double real = kUntouched;
        // Only the aborted cases fail the I/O, with ERROR_OPERATION_ABORTED, which the exports
        // report as ERR_IO_ABORTED.
        if (c.aborted) win32::test::FailDeviceIoControl(ERROR_OPERATION_ABORTED, -1);
        const int result = c.call(&real);
        win32::test::FailDeviceIoControl(0, 0);
        EXPECT_EQ(result, c.result);
        // In every case the caller's value stays at the sentinel; the scaling is never applied to
        // the value that was not read.
        EXPECT_EQ(real, kUntouched);
    }
}

}  // namespace
