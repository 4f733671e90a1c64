// The library's main road from a client of the session host: a status read through the export
// against a bare DeviceIoControl of the same request, an immediate DSP command against the same in
// this process (the machine booted here, before the program becomes a client) and against its floor
// (a board's doorbell-to-acknowledgement time), the status read again while eight idle clients are
// connected, and the CPU use of the host and this client while this one, or nine, idle, against
// its floor (a thread waking every millisecond). The program runs a session of its own, so that no
// other host is measured.
#include <windows.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Brimlo.h"
#include "CpuTime.h"
#include "Device.h"
#include "Goals.h"
#include "LoadedMachine.h"
#include "WakeUpFloor.h"
#include "board/Machine.h"

extern char** environ;

namespace {

constexpr int kBoard = 0;
constexpr int kIdleClients = 8;
constexpr int kIdleWindows = 9;  // seconds the idle shares are measured over
constexpr unsigned kDpram = 1, kRegs = 4;
constexpr uint32_t kCmdHeader = 12, kParams = 16, kDoorbell = 16;
constexpr uint16_t kGetCommandAckMode = 466;

bool Loaded()
{
    static const bool loaded = GnLoadDevice(nullptr, nullptr, nullptr) == 0;
    return loaded;
}

// The descriptor on which an idle client tells that it has loaded the boards.
constexpr int kReadyFd = 3;

// Processes of the session that load the boards and then wait for their input to close.
class IdleClients {
public:
    explicit IdleClients(int count)
    {
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return;
        std::vector<int> readiness;
        for (int i = 0; i < count; ++i) {
            int input[2];
            int ready[2];
            if (pipe(input) != 0) break;
            if (pipe(ready) != 0) {
                close(input[0]);
                close(input[1]);
                break;
            }
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, input[0], 0);
            posix_spawn_file_actions_addclose(&actions, input[1]);
            posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);
            posix_spawn_file_actions_addclose(&actions, ready[0]);
            char argument[] = "--idle-client";
            char* argv[] = {self, argument, nullptr};
            pid_t pid = 0;
            if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) == 0) {
                m_clients.push_back({pid, input[1]});
            } else {
                close(input[1]);
            }
            posix_spawn_file_actions_destroy(&actions);
            close(input[0]);
            close(ready[1]);
            readiness.push_back(ready[0]);
        }
        // Each has joined the host and loaded once it writes its byte, or failed once its end closes.
        for (int ready : readiness) {
            char byte;
            while (read(ready, &byte, 1) < 0 && errno == EINTR) {
            }
            close(ready);
        }
    }
    ~IdleClients()
    {
        for (const auto& [pid, input] : m_clients) close(input);
        for (const auto& [pid, input] : m_clients) waitpid(pid, nullptr, 0);
    }

private:
    std::vector<std::pair<pid_t, int>> m_clients;
};

constexpr char kSessionVariable[] = "BRIMLO_SESSION";
constexpr char kSession[] = "bench";

// Whether process pid belongs to this program's session.
bool InOurSession(const std::string& pid)
{
    std::ifstream environment("/proc/" + pid + "/environ");
    const std::string ours = std::string(kSessionVariable) + "=" + std::getenv(kSessionVariable);
    for (std::string entry; std::getline(environment, entry, '\0');)
        if (entry == ours) return true;
    return false;
}

// The /proc folders of the session's host processes.
std::vector<std::string> HostProcesses()
{
    std::vector<std::string> hosts;
    DIR* proc = opendir("/proc");
    if (!proc) return hosts;
    while (dirent* entry = readdir(proc)) {
        const std::string dir = std::string("/proc/") + entry->d_name;
        std::ifstream comm(dir + "/comm");
        std::string name;
        if (comm >> name && name == "brimlo-host" && InOurSession(entry->d_name)) hosts.push_back(dir);
    }
    closedir(proc);
    return hosts;
}

// The CPU time, in seconds, that every thread of these processes has run so far.
double CpuSecondsOf(const std::vector<std::string>& processes)
{
    double seconds = 0;
    for (const std::string& dir : processes) {
        DIR* tasks = opendir((dir + "/task").c_str());
        if (!tasks) continue;
        while (dirent* task = readdir(tasks)) {
            std::ifstream schedstat(dir + "/task/" + task->d_name + "/schedstat");
            double runNs = 0;
            if (schedstat >> runNs) seconds += runNs / 1e9;
        }
        closedir(tasks);
    }
    return seconds;
}

// A decelerating stop of an idle axis: one immediate DSP command and its acknowledgement per call.
void SxStopRoundTrips(benchmark::State& state, bool loaded)
{
    if (!loaded) return state.SkipWithError("the boards did not load");
    for (auto _ : state) {
        if (SxStop(kBoard, 0) != 0) return state.SkipWithError("SxStop failed");
    }
}

// In this process, before the first call through the host: the library's calls go to a machine
// booted here while it runs.
void BM_InProcessSxStopRoundTrip(benchmark::State& state)
{
    LoadedMachine machine;
    SxStopRoundTrips(state, machine.Ready());
}
BENCHMARK(BM_InProcessSxStopRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_SessionSxStopRoundTrip(benchmark::State& state)
{
    SxStopRoundTrips(state, Loaded());
}
BENCHMARK(BM_SessionSxStopRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_SessionStGetPosition(benchmark::State& state)
{
    if (!Loaded()) return state.SkipWithError("the boards did not load");
    double position = 0.0;
    for (auto _ : state) {
        if (StGetPosition(kBoard, 0, 0, &position) != 0) return state.SkipWithError("StGetPosition failed");
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(BM_SessionStGetPosition)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly();

// The same request as StGetPosition sends, as one bare call through the host.
void BM_SessionDeviceIoControlFloor(benchmark::State& state)
{
    MeasureBareStatusRead(state, Loaded());
}
BENCHMARK(BM_SessionDeviceIoControlFloor)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_SessionStGetPositionWithIdleClients(benchmark::State& state)
{
    if (!Loaded()) return state.SkipWithError("the boards did not load");
    IdleClients idle(kIdleClients);
    double position = 0.0;
    for (auto _ : state) {
        if (StGetPosition(kBoard, 0, 0, &position) != 0) return state.SkipWithError("StGetPosition failed");
        benchmark::DoNotOptimize(position);
    }
}
BENCHMARK(BM_SessionStGetPositionWithIdleClients)->Unit(benchmark::kNanosecond)->Iterations(200000);

// From the doorbell's rising edge to the busy byte reading 0, the host polling as fast as it can.
void BM_DoorbellToAcknowledge(benchmark::State& state)
{
    board::Machine machine(board::DefaultMachineDescription(), board::ClockMode::RealTime);
    board::Card& card = machine.CardAt(0);
    std::vector<double> latenciesUs;
    for (auto _ : state) {
        card.Write32(kDpram, kParams, 0);
        card.Write32(kDpram, kCmdHeader, kGetCommandAckMode | 4u << 16 | 1u << 24);
        card.Write32(kRegs, kDoorbell, 0);
        const auto t0 = std::chrono::steady_clock::now();
        card.Write32(kRegs, kDoorbell, 1);
        while (card.Read32(kDpram, kCmdHeader) >> 24) {
        }
        const auto t1 = std::chrono::steady_clock::now();
        latenciesUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // The DSP goes back to waiting between commands; the host stays busy, as the driver polling
        // its acknowledgement does (a sleeping poller adds the scheduler's wake-up time, not the DSP's).
        const auto idleUntil = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
        while (std::chrono::steady_clock::now() < idleUntil) {
        }
    }
    std::sort(latenciesUs.begin(), latenciesUs.end());
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[latenciesUs.size() * 99 / 100];
}
BENCHMARK(BM_DoorbellToAcknowledge)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The shares of one core the host and this process (but the floor's thread) take over a few seconds
// in which this process and (the argument) others idle, and the floor's over the same seconds.
void BM_SessionIdleCpu(benchmark::State& state)
{
    if (!Loaded()) return state.SkipWithError("the boards did not load");
    IdleClients idle(static_cast<int>(state.range(0)));
    WakeUpFloor floor;
    const std::vector<std::string> hosts = HostProcesses();
    const auto hostCpu = [&] { return CpuSecondsOf(hosts); };
    const auto client = [&] { return ProcessCpuSeconds() - floor.CpuSeconds(); };
    WakeUpFloor::Shares shares{};
    double host = 0, own = 0;
    for (auto _ : state) {
        const double host0 = hostCpu(), own0 = client();
        shares = floor.Measure([&] { return hostCpu() + client(); }, kIdleWindows);
        host = hostCpu() - host0;
        own = client() - own0;
    }
    state.counters["host_percent_of_one_core"] = 100 * host / shares.seconds;
    state.counters["client_percent_of_one_core"] = 100 * own / shares.seconds;
    state.counters["floor_percent_of_one_core"] = shares.floor;
    state.counters["over_floor_median"] = shares.medianRatio;
}
BENCHMARK(BM_SessionIdleCpu)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(kIdleClients);

const std::vector<bench::Goal> kGoals = {
    {"StGetPosition from a client, median", "us", 3.0,
     [](const bench::Results& r) { return r.Microseconds("BM_SessionStGetPosition"); }},
    {"StGetPosition / bare device control of the same request", "x", 1.5,
     [](const bench::Results& r) {
         return bench::Ratio(r.Microseconds("BM_SessionStGetPosition"),
                             r.Microseconds("BM_SessionDeviceIoControlFloor"));
     }},
    {"SxStop from a client / in this process, medians", "x", 1.25,
     [](const bench::Results& r) {
         return bench::Ratio(r.Microseconds("BM_SessionSxStopRoundTrip"),
                             r.Microseconds("BM_InProcessSxStopRoundTrip"));
     }},
    {"SxStop from a client / doorbell-to-acknowledgement, medians", "x", 2.0,
     [](const bench::Results& r) {
         return bench::Ratio(r.Microseconds("BM_SessionSxStopRoundTrip"),
                             r.Counter("BM_DoorbellToAcknowledge", "median_us"));
     }},
    {"idle session, host plus one client / a thread waking every ms, median of seconds", "x", 2.0,
     [](const bench::Results& r) { return r.Counter("BM_SessionIdleCpu/0", "over_floor_median"); }},
    {"host CPU that 8 more idle clients add", "% core", 0.5,
     [](const bench::Results& r) -> std::optional<double> {
         const auto with = r.Counter("BM_SessionIdleCpu/8", "host_percent_of_one_core");
         const auto without = r.Counter("BM_SessionIdleCpu/0", "host_percent_of_one_core");
         if (!with || !without) return std::nullopt;
         return *with - *without;
     }},
    {"StGetPosition with 8 idle clients / without", "x", 1.2,
     [](const bench::Results& r) {
         return bench::Ratio(r.Microseconds("BM_SessionStGetPositionWithIdleClients"),
                             r.Microseconds("BM_SessionStGetPosition"));
     }},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--idle-client") == 0) {
        fcntl(kReadyFd, F_SETFD, FD_CLOEXEC);  // a host this client starts must not hold it open
        if (!Loaded() || write(kReadyFd, "r", 1) != 1) return 1;
        close(kReadyFd);
        char byte;
        while (read(0, &byte, 1) > 0) {
        }
        return 0;
    }
    // The library joins its session as it loads: the program starts again with a session of its own.
    const char* session = std::getenv(kSessionVariable);
    if (!session || std::strcmp(session, kSession) != 0) {
        setenv(kSessionVariable, kSession, 1);
        execv("/proc/self/exe", argv);
        return 1;
    }
    return bench::RunWithGoals(argc, argv, kGoals);
}
