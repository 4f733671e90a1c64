// A process of the session with the library loaded: reads one command a line from its input and
// answers each with one line ("<result code> [values]"), so that a test can drive several real
// processes against one session host. Board 0 throughout.
//   load | unload | pid
//   servo-on <axis> | move <axis> <distance> | position <axis> | motion <axis>
//   set-home <axis> <work> | get-home <axis> | set-ix <map> <work> | get-ix <map>   (each maps axes 0 and 1 first)
//   set-unit <axis> <factor> | get-unit <axis> | set-emergency <axis> <state> | get-emergency <axis>
//   rts-map                           a view of the status buffer, every servo node in it
//   rts-counter <axis>                the counter of the axis in this process's last view, or "unmapped"
//   dpram-read <mapped|unmapped>      DpramRead into a buffer of this process, or into a page just unmapped
//   concurrent-reads <threads> <n>    n position reads on each thread at once: "0 <reads that failed>"
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Brimlo.h"
#include "SharedRecords.h"

namespace {

constexpr int kBoard = 0;

const TRtsBuffer* g_rts = nullptr;

bool Mapped(const void* address)
{
    const auto page = reinterpret_cast<uintptr_t>(address) & ~static_cast<uintptr_t>(4095);
    return msync(reinterpret_cast<void*>(page), 4096, MS_ASYNC) == 0;
}

std::string Answer(const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    int index = 0;
    double value = 0;
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    if (command == "load") {
        int boards = 0, ids[16] = {}, axes[16] = {};
        out << GnLoadDevice(&boards, ids, axes) << ' ' << boards;
    } else if (command == "unload") {
        out << GnUnloadDevice();
    } else if (command == "pid") {
        out << 0 << ' ' << getpid();
    } else if (command == "servo-on" && in >> index) {
        int rc = CfgSetUnitDist(kBoard, index, 1.0);
        if (rc == 0) rc = CfgSetUnitSpeed(kBoard, index, 1.0);
        if (rc == 0) rc = GnSetServoOn(kBoard, index, 1);
        out << rc;
    } else if (command == "move" && in >> index >> value) {
        out << SxMoveStart(kBoard, index, value);
    } else if (command == "position" && in >> index) {
        const int rc = StGetPosition(kBoard, index, 0, &value);
        out << rc << ' ' << value;
    } else if (command == "motion" && in >> index) {
        int state = 0;
        const int rc = StSxReadMotionState(kBoard, index, &state);
        out << rc << ' ' << state;
    } else if (command == "set-home" && in >> index >> value) {
        out << HomeSetSpeedPattern(kBoard, index, 0, 1, value, 1000.0, 1000.0);
    } else if (command == "get-home" && in >> index) {
        int mode = 0;
        double accel = 0, decel = 0;
        const int rc = HomeGetSpeedPattern(kBoard, index, 0, &mode, &value, &accel, &decel);
        out << rc << ' ' << value;
    } else if (command == "set-ix" && in >> index >> value) {
        int rc = IxMapAxes(kBoard, index, 0b11, 0);
        if (rc == 0) rc = IxSetSpeedPattern(kBoard, index, 0, 1, 0.0, 0.0, value, 1000.0, 1000.0);
        out << rc;
    } else if (command == "get-ix" && in >> index) {
        int selector = 0, mode = 0;
        double init = 0, end = 0, accel = 0, decel = 0;
        int rc = IxMapAxes(kBoard, index, 0b11, 0);
        if (rc == 0) rc = IxGetSpeedPattern(kBoard, index, &selector, &mode, &init, &end, &value, &accel, &decel);
        out << rc << ' ' << value;
    } else if (command == "set-unit" && in >> index >> value) {
        out << CfgSetUnitDist(kBoard, index, value);
    } else if (command == "get-unit" && in >> index) {
        const int rc = CfgGetUnitDist(kBoard, index, &value);
        out << rc << ' ' << value;
    } else if (command == "set-emergency" && in >> index >> value) {
        out << GnSetEmergency(kBoard, index, 0, static_cast<int>(value));
    } else if (command == "get-emergency" && in >> index) {
        int stopMode = 0, state = 0;
        const int rc = GnGetEmergency(kBoard, index, &stopMode, &state);
        out << rc << ' ' << state;
    } else if (command == "rts-map") {
        void* address = nullptr;
        int rc = AdvGetRtsMemPtr(kBoard, &address);
        if (rc == 0) g_rts = static_cast<const TRtsBuffer*>(address);
        for (int node = 0; node < 4 && rc == 0; ++node) rc = AdvSetRtsMode(kBoard, node, 1);
        out << rc;
    } else if (command == "rts-counter" && in >> index) {
        if (!g_rts || !Mapped(g_rts)) return "unmapped";
        out << 0 << ' ' << g_rts->Servo[index].nCounter[0];
    } else if (command == "dpram-read") {
        std::string where;
        in >> where;
        unsigned char buffer[16] = {};
        void* target = buffer;
        if (where == "unmapped") {
            target = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            munmap(target, 4096);
        }
        out << DpramRead(kBoard, 0, sizeof buffer, target);
    } else if (command == "concurrent-reads" && in >> index >> value) {
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < index; ++t)
            threads.emplace_back([&, t] {
                double position = 0;
                for (int i = 0; i < static_cast<int>(value); ++i)
                    failed += StGetPosition(kBoard, t % 4, 0, &position) != 0;
            });
        for (std::thread& t : threads) t.join();
        out << 0 << ' ' << failed.load();
    } else {
        return "unknown command: " + line;
    }
    return out.str();
}

}  // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::printf("%s\n", Answer(line).c_str());
        std::fflush(stdout);
    }
    return 0;
}
