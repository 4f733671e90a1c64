// The library's main road from a client of the session host (no machine in this process): a status
// read through the export against a bare DeviceIoControl of the same request, an immediate DSP
// command (its floor is bench_board's BM_DoorbellToAcknowledge), the status read again while eight
// idle clients are connected, and the host's own CPU use while one client, or nine, idle.
#include <windows.h>
#include <setupapi.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Brimlo.h"
#include "Envelope.h"
#include "InterfaceGuid.h"
#include "Requests.h"

extern char** environ;

namespace {

constexpr int kBoard = 0;
constexpr int kIdleClients = 8;

bool Loaded()
{
    static const bool loaded = GnLoadDevice(nullptr, nullptr, nullptr) == 0;
    return loaded;
}

HANDLE OpenFirstBoard()
{
    HDEVINFO info = SetupDiGetClassDevsA(&GUID_KAVRIN_INTERFACE, nullptr, nullptr,
                                         DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (info == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    SP_DEVICE_INTERFACE_DATA interfaceData;
    interfaceData.cbSize = sizeof(interfaceData);
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD size = 0;
    if (SetupDiEnumDeviceInterfaces(info, nullptr, &GUID_KAVRIN_INTERFACE, 0, &interfaceData)) {
        SetupDiGetDeviceInterfaceDetailA(info, &interfaceData, nullptr, 0, &size, nullptr);
        auto buffer = std::make_unique<BYTE[]>(size);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.get());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        if (SetupDiGetDeviceInterfaceDetailA(info, &interfaceData, detail, size, nullptr, nullptr))
            handle = CreateFileA(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    }
    SetupDiDestroyDeviceInfoList(info);
    return handle;
}

// Processes of the session that load the boards and then wait for their input to close.
class IdleClients {
public:
    explicit IdleClients(int count)
    {
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return;
        for (int i = 0; i < count; ++i) {
            int pipes[2];
            if (pipe(pipes) != 0) return;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, pipes[0], 0);
            posix_spawn_file_actions_addclose(&actions, pipes[1]);
            char argument[] = "--idle-client";
            char* argv[] = {self, argument, nullptr};
            pid_t pid = 0;
            if (posix_spawn(&pid, self, &actions, nullptr, argv, environ) == 0) m_clients.push_back({pid, pipes[1]});
            posix_spawn_file_actions_destroy(&actions);
            close(pipes[0]);
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));  // each has joined the host and loaded
    }
    ~IdleClients()
    {
        for (const auto& [pid, input] : m_clients) close(input);
        for (const auto& [pid, input] : m_clients) waitpid(pid, nullptr, 0);
    }

private:
    std::vector<std::pair<pid_t, int>> m_clients;
};

// The session host's CPU time so far, in clock ticks (0 when it is not found).
long HostCpuTicks()
{
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    long ticks = 0;
    while (dirent* entry = readdir(proc)) {
        const std::string dir = std::string("/proc/") + entry->d_name;
        std::ifstream comm(dir + "/comm");
        std::string name;
        if (!(comm >> name) || name != "brimlo-host") continue;
        std::ifstream stat(dir + "/stat");
        std::string field;
        for (int i = 1; i <= 15 && stat >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stol(field);
    }
    closedir(proc);
    return ticks;
}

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
    HANDLE device = Loaded() ? OpenFirstBoard() : INVALID_HANDLE_VALUE;
    if (device == INVALID_HANDLE_VALUE) return state.SkipWithError("no board to open");
    int count = 0;
    TGenericRequest record = {};
    record.Slot[0] = DF_ST_GET_COUNT;
    record.Slot[3] = reinterpret_cast<uintptr_t>(&count);
    for (auto _ : state) {
        LONG status = 0;
        DWORD returned = 0;
        if (!DeviceIoControl(device, IOCTL_KAVRIN, &record, sizeof(record), &status, sizeof(status), &returned,
                             nullptr))
            return state.SkipWithError("DeviceIoControl failed");
        benchmark::DoNotOptimize(count);
    }
    CloseHandle(device);
}
BENCHMARK(BM_SessionDeviceIoControlFloor)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly();

// A decelerating stop of an idle axis: one immediate DSP command and its acknowledgement per call.
void BM_SessionSxStopRoundTrip(benchmark::State& state)
{
    if (!Loaded()) return state.SkipWithError("the boards did not load");
    for (auto _ : state) {
        if (SxStop(kBoard, 0) != 0) return state.SkipWithError("SxStop failed");
    }
}
BENCHMARK(BM_SessionSxStopRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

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

// The host's share of one core over a second in which this process and (the argument) others idle.
void BM_SessionHostIdleCpu(benchmark::State& state)
{
    if (!Loaded()) return state.SkipWithError("the boards did not load");
    IdleClients idle(static_cast<int>(state.range(0)));
    double share = 0;
    for (auto _ : state) {
        const long before = HostCpuTicks();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        share = static_cast<double>(HostCpuTicks() - before) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    state.counters["host_core_share"] = share;
}
BENCHMARK(BM_SessionHostIdleCpu)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(kIdleClients);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--idle-client") == 0) {
        if (!Loaded()) return 1;
        char byte;
        while (read(0, &byte, 1) > 0) {
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
