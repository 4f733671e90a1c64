// A small application of the motion library: load the board, switch the servos on, configure three
// axes, move one while watching it, move three together, show where they ended, switch off, unload.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "Brimlo.h"

namespace {

const int kBoard = 0;
int kAxes[] = {0, 1, 2};
const int kAxisCount = 3;

const double kPulsesPerMm = 1000.0;  // encoder pulses per millimetre of travel

// Every call is checked: a failure names the function and its code, and ends the program.
void Check(int result, const char* function)
{
    if (result == 0) return;
    std::printf("%s failed with error %d\n", function, result);
    GnUnloadDevice();
    std::exit(1);
}

void LoadBoard()
{
    int boardCount = 0;
    int boardIds[16] = {};
    int axisCount = 0;
    Check(GnLoadDevice(&boardCount, boardIds, &axisCount), "GnLoadDevice");
    std::printf("Found %d board(s) with %d servo axes in all:", boardCount, axisCount);
    for (int i = 0; i < boardCount; ++i) std::printf(" board id %d", boardIds[i]);
    std::printf("\n");
}

void SwitchServos(int on)
{
    for (int axis : kAxes) Check(GnSetServoOn(kBoard, axis, on), "GnSetServoOn");
    std::printf("Servos of axes 0-2 switched %s\n", on ? "on" : "off");
}

// Millimetres for distances, millimetres per second for speeds: 50 mm/s, accelerating at 200 mm/s^2.
void Configure()
{
    for (int axis : kAxes) {
        Check(CfgSetUnitDist(kBoard, axis, kPulsesPerMm), "CfgSetUnitDist");
        Check(CfgSetUnitSpeed(kBoard, axis, kPulsesPerMm), "CfgSetUnitSpeed");
        Check(CfgSetSpeedPattern(kBoard, axis, 2, 50.0, 200.0, 200.0, 0.0, 0.0), "CfgSetSpeedPattern");
        Check(StSetPosition(kBoard, axis, 0, 0.0), "StSetPosition");
    }
    std::printf("Axes 0-2: 1000 pulses per mm, 50 mm/s, 200 mm/s^2\n");
}

void MoveOneAxisWatching(int axis, double distance)
{
    std::printf("\nMoving axis %d by %.1f mm:\n", axis, distance);
    Check(SxMoveStart(kBoard, axis, distance), "SxMoveStart");
    for (int done = 0; !done;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        double position = 0.0;
        double speed = 0.0;
        Check(StGetPosition(kBoard, axis, 0, &position), "StGetPosition");
        Check(StGetSpeed(kBoard, axis, 0, &speed), "StGetSpeed");
        std::printf("  position %8.3f mm   speed %6.2f mm/s\n", position, speed);
        Check(SxIsDone(kBoard, axis, &done), "SxIsDone");
    }
}

void MoveThreeAxes()
{
    double distances[kAxisCount] = {10.0, -5.0, 15.0};
    std::printf("\nMoving axes 0, 1, 2 together by 10.0, -5.0 and 15.0 mm and waiting...\n");
    Check(MxMove(kBoard, kAxisCount, kAxes, distances, 1), "MxMove");
}

void PrintAxes()
{
    std::printf("\n axis   position mm   state   status word   servo\n");
    for (int axis : kAxes) {
        double position = 0.0;
        int state = 0;
        int status = 0;
        int servo = 0;
        Check(StGetPosition(kBoard, axis, 0, &position), "StGetPosition");
        Check(StSxReadMotionState(kBoard, axis, &state), "StSxReadMotionState");
        Check(StReadMioStatuses(kBoard, axis, &status), "StReadMioStatuses");
        Check(GnGetServoOn(kBoard, axis, &servo), "GnGetServoOn");
        std::printf("  %3d   %11.3f   %5d    0x%08X   %s\n", axis, position, state, status, servo ? "on" : "off");
    }
    std::printf("\n");
}

}  // namespace

int main()
{
    LoadBoard();
    SwitchServos(1);
    Configure();
    MoveOneAxisWatching(0, 20.0);
    MoveThreeAxes();
    PrintAxes();
    SwitchServos(0);
    Check(GnUnloadDevice(), "GnUnloadDevice");
    std::printf("Board unloaded\n");
    return 0;
}
