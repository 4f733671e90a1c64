// A process that has the library loaded: reads or writes the shared blocks as its arguments say.
//   levels                       prints "<global level> <level of function 13>"
//   unit <board> <axis>          prints the distance factor ("%.3f") and the emergency word of the axis
//   factors                      prints, for each of the four factor tables, how many entries are not 1.0
//   hold-levels <global> <n> <l> sets levels, prints "ready", waits for a line, prints its "levels"
//   hold-unit <b> <a> <f> <e>    sets the factor and the axis's emergency word, prints "ready", waits
//   pipe-log                     logs through the pipe: GnSetLogMode(8), then GnSetLogLevel(3)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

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
    } else if (command == "pipe-log") {
        GnSetLogMode(LOG_MODE_PIPE);
        GnSetLogLevel(3);
        std::printf("done\n");
    } else {
        std::fprintf(stderr, "usage: %s levels | unit b a | factors | hold-levels g n l | hold-unit b a f e | pipe-log\n",
                     argv[0]);
        return 2;
    }
    return 0;
}
