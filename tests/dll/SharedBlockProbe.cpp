// A process that has the library loaded: reads or writes the shared blocks as its arguments say.
//   levels                       prints "<global level> <level of function 13>"
//   unit <board> <axis>          prints the distance factor ("%.3f") and the emergency word of the axis
//   factors                      prints, for each of the four factor tables, how many entries are not 1.0
//   hold-levels <global> <n> <l> sets levels, prints "ready", waits for a line, prints its "levels"
//   hold-unit <b> <a> <f> <e>    sets the factor and the axis's emergency word, prints "ready", waits
//   pipe-log                     logs through the pipe: GnSetLogMode(8), then GnSetLogLevel(3)
//   hammer <ms>                  writes and reads board 15's factors, axis 31's emergency word and the
//                                level of log function 599 for ms milliseconds; prints "torn <n>", n
//                                the reads that gave a value no process writes
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <windows.h>

#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinEnvMgr.h"

namespace {

void PrintLevels()
{
    std::printf("%d %d\n", g_Log.GetLevel(), g_Log.GetFuncLevel(13));
}

void PrintFactorsOtherThanOne()
{
    int dist = 0, speed = 0, pmDist = 0, pmSpeed = 0;
    for (int board = 0; board < kEnvBoards; ++board) {
        for (int axis = 0; axis < kEnvAxes; ++axis) {
            double factor = 0;
            g_EnvMgr.GetUnitDist(board, axis, &factor);
            dist += factor != 1.0;
            g_EnvMgr.GetUnitSpeed(board, axis, &factor);
            speed += factor != 1.0;
            for (int channel = 0; channel < kEnvPmChannels; ++channel) {
                g_EnvMgr.GetPmUnitDist(board, axis, channel, &factor);
                pmDist += factor != 1.0;
                g_EnvMgr.GetPmUnitSpeed(board, axis, channel, &factor);
                pmSpeed += factor != 1.0;
            }
        }
    }
    std::printf("%d %d %d %d\n", dist, speed, pmDist, pmSpeed);
}

int Hammer(DWORD milliseconds)
{
    constexpr int kBoard = 15;
    constexpr int kAxis = 31;
    constexpr int kFunc = 599;
    int torn = 0;
    const DWORD start = GetTickCount();
    for (unsigned i = 0; GetTickCount() - start < milliseconds; ++i) {
        const double written = (i & 1) ? 2.0 : 1.0;
        g_EnvMgr.SetUnitDist(kBoard, i % kEnvAxes, written);
        g_EnvMgr.SetPmUnitSpeed(kBoard, i % kEnvAxes, i & 1, written);
        g_EnvMgr.SetEmergency(kAxis, static_cast<int>(i & 1));
        g_Log.SetFuncLevel(kFunc, 1 + static_cast<int>(i & 1));
        double factor = 0;
        g_EnvMgr.GetUnitDist(kBoard, (i + 7) % kEnvAxes, &factor);
        torn += factor != 1.0 && factor != 2.0;
        g_EnvMgr.GetPmUnitSpeed(kBoard, (i + 3) % kEnvAxes, 1, &factor);
        torn += factor != 1.0 && factor != 2.0;
        int state = -1;
        g_EnvMgr.GetEmergency(kAxis, &state);
        torn += state != 0 && state != 1;
        const int level = g_Log.GetFuncLevel(kFunc);
        torn += level != 1 && level != 2 && level != 0;
    }
    std::printf("torn %d\n", torn);
    return 0;
}

void WaitForLine()
{
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "levels") {
        PrintLevels();
    } else if (command == "unit" && argc == 4) {
        double factor = 0;
        int emergency = 0;
        g_EnvMgr.GetUnitDist(std::atoi(argv[2]), std::atoi(argv[3]), &factor);
        g_EnvMgr.GetEmergency(std::atoi(argv[3]), &emergency);
        std::printf("%.3f %d\n", factor, emergency);
    } else if (command == "factors") {
        PrintFactorsOtherThanOne();
    } else if (command == "hold-levels" && argc == 5) {
        g_Log.SetLevel(std::atoi(argv[2]));
        g_Log.SetFuncLevel(std::atoi(argv[3]), std::atoi(argv[4]));
        WaitForLine();
        PrintLevels();
    } else if (command == "hold-unit" && argc == 6) {
        g_EnvMgr.SetUnitDist(std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]));
        g_EnvMgr.SetEmergency(std::atoi(argv[3]), std::atoi(argv[5]));
        WaitForLine();
    } else if (command == "hammer" && argc == 3) {
        return Hammer(static_cast<DWORD>(std::atoi(argv[2])));
    } else if (command == "pipe-log") {
        GnSetLogMode(LOG_MODE_PIPE);
        GnSetLogLevel(3);
        std::printf("done\n");
    } else {
        std::fprintf(stderr, "usage: %s levels | unit b a | factors | hold-levels g n l | hold-unit b a f e | pipe-log | "
                     "hammer ms\n",
                     argv[0]);
        return 2;
    }
    return 0;
}
