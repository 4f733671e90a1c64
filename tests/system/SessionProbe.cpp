// A process of the session with the library loaded: reads one command a line from its input and
// answers each with one line ("<result code> [values]"), so that a test can drive several real
// processes against one session host. Board 0 unless "board" chose another. Commands joined by ";" on
// one line run one after the other with no wait between them; their answers come back joined by " ; ".
//   load | unload | pid | board <id> | log-level <level>
//   servo-on <axis> | move <axis> <distance> | position <axis> | motion <axis> | servo-state <axis>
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
//   crash                             writes to a page it may not touch (no core file); never answers
//   list <axis> <moves>               starts list 0 on the axis and queues that many short moves in it
//   oversized-output                  a status read on a device handle of the probe's own with an output
//                                     larger than one message, then one as the library sends it:
//                                     "0 <last error of the first> <last error of the second>"
//   fork                              forks; the child reads the position of axis 0 with the boards its
//                                     parent loaded, unloads, loads and reads it again, then exits:
//                                     "0 <the child's four result codes> <1 when its stderr named the fork>",
//                                     or "hang" when it has not finished within 30 s
//   fork-load                         the same, the child loading at once and then reading the position:
//                                     "0 <its load's result> <boards found> <the read's result> <1 or 0>"
//   machine-here                      the next load boots a real-time machine in this process, no host
//   exit-during-calls <immediate|deferred|idle> <threads>
//                                     that many threads read in a loop (positions, or control modes the
//                                     DSP answers later; idle: one position, then they wait on their
//                                     own); once each has had an answer the probe calls exit(0) while
//                                     they go on; never answers
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Brimlo.h"
#include "board/Machine.h"
#include "Envelope.h"
#include "FirstBoard.h"
#include "Requests.h"
#include "SharedRecords.h"

namespace {

int g_board = 0;  // the board of every command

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
    if (const int rc = DpramWrite(g_board, kSpareDpram, kSpareDpramBytes, pattern)) return rc;
    if (const int rc = DpramRead(g_board, 0, kDpramBytes, whole)) return rc;
    if (const int rc = DpramRead(g_board, kSpareDpram, sizeof stackFew, few)) return rc;
    const bool match = std::memcmp(whole + kSpareDpram, pattern, kSpareDpramBytes) == 0 &&
                       std::memcmp(few, pattern, sizeof stackFew) == 0;
    return match ? 0 : 1;
}


// The last error of a position read of axis 0 through handle into an output of outputBytes; 0 when
// it succeeded.
DWORD StatusReadError(HANDLE handle, size_t outputBytes)
{
    int count = 0;
    TGenericRequest record = {};
    record.Slot[0] = DF_ST_GET_COUNT;
    record.Slot[3] = reinterpret_cast<uintptr_t>(&count);
    std::vector<unsigned char> output(outputBytes);
    DWORD returned = 0;
    if (DeviceIoControl(handle, IOCTL_KAVRIN, &record, sizeof(record), output.data(), static_cast<DWORD>(output.size()),
                        &returned, nullptr))
        return 0;
    return GetLastError();
}

std::string OversizedOutput()
{
    const HANDLE device = OpenFirstBoard(0);
    if (device == INVALID_HANDLE_VALUE) return "no board";
    std::ostringstream out;
    out << 0 << ' ' << StatusReadError(device, 128 * 1024) << ' ' << StatusReadError(device, sizeof(LONG));
    CloseHandle(device);
    return out.str();
}

// What a forked child does with the boards its parent loaded: its result codes, joined by spaces.
std::string ReadUnloadLoadAndReadAgain()
{
    double position = 0;
    const int before = StGetPosition(g_board, 0, 0, &position);
    const int unload = GnUnloadDevice();
    const int load = GnLoadDevice(nullptr, nullptr, nullptr);
    const int after = StGetPosition(g_board, 0, 0, &position);
    return std::to_string(before) + ' ' + std::to_string(unload) + ' ' + std::to_string(load) + ' ' +
           std::to_string(after);
}

std::string LoadAndRead()
{
    int boards = 0;
    const int load = GnLoadDevice(&boards, nullptr, nullptr);
    double position = 0;
    const int after = StGetPosition(g_board, 0, 0, &position);
    return std::to_string(load) + ' ' + std::to_string(boards) + ' ' + std::to_string(after);
}

std::string ForkAndUseTheBoardInTheChild(std::string (*inTheChild)())
{
    int results[2], errors[2];
    if (pipe(results) != 0 || pipe(errors) != 0) return "pipe";
    const pid_t child = fork();
    if (child < 0) return "fork";
    if (child == 0) {
        dup2(errors[1], 2);
        const std::string line = inTheChild();
        const bool written = write(results[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
        _exit(written ? 0 : 1);
    }
    close(results[1]);
    close(errors[1]);
    pollfd done{results[0], POLLIN, 0};
    std::string answer = "hang";
    if (poll(&done, 1, 30000) > 0) {
        char line[128] = {};
        const ssize_t bytes = read(results[0], line, sizeof line - 1);
        char said[512] = {};
        fcntl(errors[0], F_SETFL, O_NONBLOCK);
        const bool toldWhy = read(errors[0], said, sizeof said - 1) > 0 && std::strstr(said, "fork");
        answer = "0 " + std::string(line, bytes > 0 ? bytes : 0) + ' ' + (toldWhy ? '1' : '0');
    } else {
        kill(child, SIGKILL);
    }
    waitpid(child, nullptr, 0);
    close(results[0]);
    close(errors[0]);
    return answer;
}

[[noreturn]] void ExitDuringCalls(const std::string& kind, int threads)
{
    static std::atomic<int> answered{0};
    for (int t = 0; t < threads; ++t)
        std::thread([deferred = kind == "deferred", idle = kind == "idle", axis = t % 4] {
            for (bool counted = false;; counted = true) {
                int mode = 0;
                double position = 0;
                if (deferred)
                    GnGetControlMode(g_board, axis, &mode);
                else
                    StGetPosition(g_board, axis, 0, &position);
                if (!counted) ++answered;
                while (idle) std::this_thread::sleep_for(std::chrono::hours(1));
            }
        }).detach();
    while (answered < threads) std::this_thread::yield();
    std::exit(0);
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
    } else if (command == "board" && in >> index) {
        g_board = index;
        out << 0;
    } else if (command == "log-level" && in >> index) {
        out << GnSetLogLevel(index);
    } else if (command == "servo-on" && in >> index) {
        int rc = CfgSetUnitDist(g_board, index, 1.0);
        if (rc == 0) rc = CfgSetUnitSpeed(g_board, index, 1.0);
        if (rc == 0) rc = GnSetServoOn(g_board, index, 1);
        out << rc;
    } else if (command == "move" && in >> index >> value) {
        out << SxMoveStart(g_board, index, value);
    } else if (command == "position" && in >> index) {
        const int rc = StGetPosition(g_board, index, 0, &value);
        out << rc << ' ' << value;
    } else if (command == "servo-state" && in >> index) {
        int on = 0;
        const int rc = GnGetServoOn(g_board, index, &on);
        out << rc << ' ' << on;
    } else if (command == "list" && in >> index >> value) {
        int rc = LmxStart(g_board, 0, 0, 1u << index);
        for (int i = 0; i < static_cast<int>(value) && rc == 0; ++i)
            rc = SxMove(g_board, index, (i & 1) ? -5.0 : 5.0, 0);
        out << rc;
    } else if (command == "crash") {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    } else if (command == "motion" && in >> index) {
        int state = 0;
        const int rc = StSxReadMotionState(g_board, index, &state);
        out << rc << ' ' << state;
    } else if (command == "set-home" && in >> index >> value) {
        out << HomeSetSpeedPattern(g_board, index, 0, 1, value, 1000.0, 1000.0);
    } else if (command == "get-home" && in >> index) {
        int mode = 0;
        double accel = 0, decel = 0;
        const int rc = HomeGetSpeedPattern(g_board, index, 0, &mode, &value, &accel, &decel);
        out << rc << ' ' << value;
    } else if (command == "set-ix" && in >> index >> value) {
        int rc = IxMapAxes(g_board, index, 0b11, 0);
        if (rc == 0) rc = IxSetSpeedPattern(g_board, index, 0, 1, 0.0, 0.0, value, 1000.0, 1000.0);
        out << rc;
    } else if (command == "get-ix" && in >> index) {
        int selector = 0, mode = 0;
        double init = 0, end = 0, accel = 0, decel = 0;
        int rc = IxMapAxes(g_board, index, 0b11, 0);
        if (rc == 0) rc = IxGetSpeedPattern(g_board, index, &selector, &mode, &init, &end, &value, &accel, &decel);
        out << rc << ' ' << value;
    } else if (command == "set-unit" && in >> index >> value) {
        out << CfgSetUnitDist(g_board, index, value);
    } else if (command == "get-unit" && in >> index) {
        const int rc = CfgGetUnitDist(g_board, index, &value);
        out << rc << ' ' << value;
    } else if (command == "set-emergency" && in >> index >> value) {
        out << GnSetEmergency(g_board, index, 0, static_cast<int>(value));
    } else if (command == "get-emergency" && in >> index) {
        int stopMode = 0, state = 0;
        const int rc = GnGetEmergency(g_board, index, &stopMode, &state);
        out << rc << ' ' << state;
    } else if (command == "rts-map") {
        void* address = nullptr;
        int rc = AdvGetRtsMemPtr(g_board, &address);
        if (rc == 0) g_rts = static_cast<const TRtsBuffer*>(address);
        for (int node = 0; node < 4 && rc == 0; ++node) rc = AdvSetRtsMode(g_board, node, 1);
        out << rc;
    } else if (command == "rts-remap" && in >> index) {
        int rc = 0, stale = 0;
        for (int pair = 0; pair < index && rc == 0; ++pair) {
            void* first = nullptr;
            void* second = nullptr;
            rc = AdvGetRtsMemPtr(g_board, &first);
            if (rc == 0) rc = AdvGetRtsMemPtr(g_board, &second);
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
        out << DpramRead(g_board, 0, sizeof stack, target);
        if (where == "readonly") munmap(page, 4096);
    } else if (command == "dpram-write-unmapped") {
        void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        munmap(page, 4096);
        out << DpramWrite(g_board, kSpareDpram, 16, page);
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
                    failed += StGetPosition(g_board, t % 4, 0, &position) != 0;
            });
        for (std::thread& t : threads) t.join();
        out << 0 << ' ' << failed.load();
    } else if (command == "oversized-output") {
        return OversizedOutput();
    } else if (command == "fork") {
        return ForkAndUseTheBoardInTheChild(ReadUnloadLoadAndReadAgain);
    } else if (command == "fork-load") {
        return ForkAndUseTheBoardInTheChild(LoadAndRead);
    } else if (command == "machine-here") {
        board::ServeDefaultMachine(board::DescriptionFromEnvironment());
        out << 0;
    } else if (std::string kind; command == "exit-during-calls" && in >> kind >> index) {
        ExitDuringCalls(kind, index);
    } else {
        return "unknown command: " + line;
    }
    return out.str();
}

std::string AnswerAll(const std::string& line)
{
    const size_t end = line.find(';');
    if (end == std::string::npos) return Answer(line);
    const std::string first = Answer(line.substr(0, end));
    return first + " ; " + AnswerAll(line.substr(end + 1));
}

}  // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::printf("%s\n", AnswerAll(line).c_str());
        std::fflush(stdout);
    }
    return 0;
}
