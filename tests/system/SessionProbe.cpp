// A process of the session with the library loaded: reads one command a line from its input and
// answers each with one line ("<result code> [values]"), so that a test can drive several real
// processes against one session host. Board 0 throughout.
//   load | unload | pid
//   servo-on <axis> | move <axis> <distance> | position <axis> | motion <axis>
//   set-home <axis> <work> | get-home <axis> | set-ix <map> <work> | get-ix <map>   (each maps axes 0 and 1 first)
//   set-unit <axis> <factor> | get-unit <axis> | set-emergency <axis> <state> | get-emergency <axis>
//   rts-map                           a view of the status buffer, every servo node in it
//   rts-counter <axis>                the counter of the axis in this process's last view, or "unmapped"
//   rts-remap <n>                     n pairs of views: "0 <pairs whose first view was still mapped
//                                     when the second call returned>"
//   dpram-read <where>                DpramRead into a buffer of this process: "stack", "heap", a
//                                     "readonly" page or one just "unmapped"
//   dpram-write-unmapped              DpramWrite from a page just unmapped
//   dpram-copy <stack|heap>           a pattern written from a buffer there and read back into one
//                                     there, once whole DPRAM and once a few bytes: "0" when all match
//   concurrent-reads <threads> <n>    n position reads on each thread at once: "0 <reads that failed>"
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// DPRAM that nothing uses outside a firmware update, and all of it: more than a page of the channel.
constexpr int kSpareDpram = 7200;
constexpr int kSpareDpramBytes = 900;
constexpr int kDpramBytes = 8192;

// Writes a pattern to spare DPRAM from a buffer on the stack or the heap and reads it back into one
// there: whole DPRAM, then the pattern's first bytes. 0 when every read matches.
int DpramCopy(bool onHeap)
{
    unsigned char stackPattern[kSpareDpramBytes], stackWhole[kDpramBytes], stackFew[16];
    std::vector<unsigned char> heapPattern(kSpareDpramBytes), heapWhole(kDpramBytes), heapFew(16);
    unsigned char* pattern = onHeap ? heapPattern.data() : stackPattern;
    unsigned char* whole = onHeap ? heapWhole.data() : stackWhole;
    unsigned char* few = onHeap ? heapFew.data() : stackFew;
    for (int i = 0; i < kSpareDpramBytes; ++i) pattern[i] = static_cast<unsigned char>(i * 7 + (onHeap ? 1 : 2));
    if (const int rc = DpramWrite(kBoard, kSpareDpram, kSpareDpramBytes, pattern)) return rc;
    if (const int rc = DpramRead(kBoard, 0, kDpramBytes, whole)) return rc;
    if (const int rc = DpramRead(kBoard, kSpareDpram, sizeof stackFew, few)) return rc;
    const bool match = std::memcmp(whole + kSpareDpram, pattern, kSpareDpramBytes) == 0 &&
                       std::memcmp(few, pattern, sizeof stackFew) == 0;
    return match ? 0 : 1;
}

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
    } else if (command == "rts-remap" && in >> index) {
        int rc = 0, stale = 0;
        for (int pair = 0; pair < index && rc == 0; ++pair) {
            void* first = nullptr;
            void* second = nullptr;
            rc = AdvGetRtsMemPtr(kBoard, &first);
            if (rc == 0) rc = AdvGetRtsMemPtr(kBoard, &second);
            if (rc == 0 && (second == first || Mapped(first))) ++stale;
        }
        out << rc << ' ' << stale;
    } else if (command == "rts-counter" && in >> index) {
        if (!g_rts || !Mapped(g_rts)) return "unmapped";
        out << 0 << ' ' << g_rts->Servo[index].nCounter[0];
    } else if (command == "dpram-read") {
        std::string where;
        in >> where;
        unsigned char stack[16] = {};
        std::vector<unsigned char> heap(sizeof stack);
        void* target = where == "heap" ? heap.data() : stack;
        void* page = nullptr;
        if (where == "readonly" || where == "unmapped") {
            page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            target = page;
            if (where == "unmapped") munmap(page, 4096);
        }
        out << DpramRead(kBoard, 0, sizeof stack, target);
        if (where == "readonly") munmap(page, 4096);
    } else if (command == "dpram-write-unmapped") {
        void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        munmap(page, 4096);
        out << DpramWrite(kBoard, kSpareDpram, 16, page);
    } else if (command == "dpram-copy") {
        std::string where;
        in >> where;
        out << DpramCopy(where == "heap");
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
