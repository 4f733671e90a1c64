// Every export of the library called with one hostile argument at a time against a loaded board of
// an in-process machine. Each export runs in a child process of its own, so that a crash names its
// case and spares the others: no case may end the process, wait beyond a bounded board time or
// break a kernel rule, and a call given a null pointer, a board, axis, node, module, list or map
// number out of range or a document handle that is not one must not report success.
//
// The same through a session host: the child has no machine of its own, its calls go to the host.
//
// BRIMLO_SWEEP_STRIDE=<n> sweeps every n-th export (in the header's order) from the first: by
// default every third, the share the ctest sweeps; `make fuzz` sweeps every export.
// BRIMLO_SWEEP_HOST_STRIDE is the same through the host: by default every twentieth (a host starts
// for each export).
#include "ExportCases.h"
#include "FuzzRun.h"
#include "HostSession.h"
#include "ThreadWatch.h"

#include "Brimlo.h"
#include "board/Machine.h"
#include "ntos/Machine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace brimlo::fuzz {
namespace {

constexpr unsigned kMaxCycles = 100000;  // board time a call may take: 100 s
constexpr int kChildSeconds = 600;       // wall time one export's child may take
constexpr uint64_t kSampleStride = 3;
constexpr auto kHostPatience = std::chrono::seconds(kMaxCycles / 1000);  // the host's board runs 1 ms cycles
constexpr uint64_t kSampleHostStride = 20;

// Where the exports reach the board: a machine in the child itself, or the session host's.
enum class Road { InProcess, ThroughHost };
constexpr const char* kChildTest = "ExportSweep.ChildOfTheSweepThroughTheSessionHost";

struct ExportRow {
    const char* name;
    const char* parameters;
    std::vector<SweepCase> (*cases)(const std::vector<std::string>& names);
    CallOutcome (*call)(const std::vector<std::string>& names, const SweepCase& c, CallContext& context);
};

const ExportRow kExports[] = {
#define SWEEP_EXPORT(function, parameters)                                                                         \
    {#function, parameters, [](const std::vector<std::string>& names) { return CasesOf(&function, names); },       \
     [](const std::vector<std::string>& names, const SweepCase& c, CallContext& context) {                         \
         return Call(&function, names, c, context);                                                                \
     }},
#include "SweepExports.inc"
#undef SWEEP_EXPORT
};

// The parameter names of a declaration's parameter list.
std::vector<std::string> ParameterNames(const std::string& parameters)
{
    std::vector<std::string> names;
    std::stringstream list(parameters);
    std::string parameter;
    while (std::getline(list, parameter, ',')) {
        const size_t end = parameter.find_last_not_of(' ');
        const size_t start = parameter.find_last_of(" *", end);
        const std::string name = parameter.substr(start == std::string::npos ? 0 : start + 1, end - start);
        if (name != "void") names.push_back(name);
    }
    return names;
}

// Where an export takes what the sweep's rule expects it to refuse: exports that check no argument,
// result pointers that may be null (GnGetServoRev's one at a time), list numbers checked by no one.
struct Leniency {
    const char* exportName;
    const char* parameter;  // null: every parameter
};
constexpr Leniency kLenient[] = {
    {"GnLoadDevice", nullptr},         {"GnSetParam310", nullptr},      {"GnGetParam310", nullptr},
    {"GnSetParam320", nullptr},        {"GnGetParam320", nullptr},      {"SxMoveStart_extended", nullptr},
    {"HomeSetPosClrMode", nullptr},    {"HomeGetPosClrMode", nullptr},  {"LmxGetQSize", "counter1"},
    {"LmxGetQSize", "counter2"},       {"LmxGetQSize", "counter3"},     {"GnGetServoRev", "rev1"},
    {"GnGetServoRev", "rev2"},         {"LmxSetSeqMode", "list"},       {"LmxGetSeqMode", "list"},
};

bool IsLenient(const ExportRow& row, const std::string& parameter)
{
    for (const Leniency& l : kLenient) {
        if (std::strcmp(row.name, l.exportName) == 0 && (!l.parameter || parameter == l.parameter)) return true;
    }
    return false;
}

// Document exports answer success with a non-zero result (a handle, TRUE); the others with 0.
bool IsDocumentExport(const ExportRow& row)
{
    return std::strncmp(row.parameters, "void* doc", 9) == 0 || std::strcmp(row.name, "LoadByFileName") == 0;
}

bool Succeeded(const ExportRow& row, const CallOutcome& outcome)
{
    if (std::strcmp(row.name, "Xml_Unload") == 0) return false;
    return IsDocumentExport(row) ? outcome.result != 0 : outcome.result == 0;
}

// Numbers whose range the exports check, by export name prefix: boards 0-15 (an unknown board),
// axes, nodes and pulse-output modules 0-31, lists 0-15, interpolation maps 0-15 (pulse-output
// maps 0-17). The first row that fits counts.
struct NumberRange {
    const char* exportPrefix;
    const char* parameter;
    long long highest;
};
constexpr NumberRange kCheckedNumbers[] = {
    {"", "board", 15}, {"", "axis", 31}, {"", "node", 31}, {"", "module", 31},
    {"", "list", 15},  {"Pm", "map", 17}, {"", "map", 15},
};

long long HostileInteger(Hostile kind)
{
    switch (kind) {
    case Hostile::MinusOne: return -1;
    case Hostile::Sixteen: return 16;
    case Hostile::ThirtyTwo: return 32;
    case Hostile::Thousand: return 1000;
    case Hostile::Lowest: return INT_MIN;
    default: return INT_MAX;
    }
}

bool MustRefuse(const ExportRow& row, const SweepCase& c, const std::vector<std::string>& names)
{
    if (c.argument < 0) return false;
    const std::string& name = names.at(static_cast<size_t>(c.argument));
    if (IsLenient(row, name)) return false;
    if (c.kind == Hostile::Null || c.kind == Hostile::StaleHandle || c.kind == Hostile::ForeignHandle) return true;
    if (c.pointer) return false;
    for (const NumberRange& range : kCheckedNumbers) {
        if (name != range.parameter || std::strncmp(row.name, range.exportPrefix, std::strlen(range.exportPrefix)) != 0) continue;
        const long long value = HostileInteger(c.kind);
        return value < 0 || value > range.highest;
    }
    return false;
}

std::string CaseText(const ExportRow& row, const SweepCase& c, const std::vector<std::string>& names)
{
    std::string text = std::string(row.name) + "(" + row.parameters + ")";
    if (c.argument < 0) return text + " with baseline arguments";
    return text + " with " + names.at(static_cast<size_t>(c.argument)) + " = " + HostileName(c.kind);
}

void Say(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) < 0) _exit(4);
}

// The child: the board loaded on a machine of its own, or on the machine of a session host of its
// own; every case of one export in order.
[[noreturn]] void RunExport(const ExportRow& row, int fd, const std::string& documentFile, Road road)
{
    std::unique_ptr<board::Machine> machine;
    if (road == Road::InProcess) {
        machine = std::make_unique<board::Machine>(board::DefaultMachineDescription(), board::ClockMode::Manual);
        if (machine->BootDriver(BRIMLO_DRIVER_MODULE) != 0) {
            Say(fd, "fail booting the machine");
            _exit(2);
        }
    }
    int boardCount = 0;
    int boardIds[16] = {};
    int axisCount = 0;
    if (GnLoadDevice(&boardCount, boardIds, &axisCount) != 0) {
        Say(fd, "fail loading the board");
        _exit(2);
    }
    const std::vector<std::string> names = ParameterNames(row.parameters);
    const std::vector<SweepCase> cases = row.cases(names);
    for (size_t i = 0; i < cases.size(); ++i) {
        SetInFlight(0, CaseText(row, cases[i], names));
        Say(fd, "start " + std::to_string(i));
        CallOutcome outcome{};
        {
            CallContext context(documentFile);
            testing::ThreadWatch caller;
            auto call = std::async(std::launch::async, [&] {
                caller.Attach();
                return row.call(names, cases[i], context);
            });
            // The host's machine runs in real time: the same board time, as wall time. The own
            // machine steps only while the call waits or polls, so that a call slow to be scheduled
            // is not taken for one that hangs.
            const bool returned = machine ? testing::StepUntilReady(call, caller, kMaxCycles, [&] { machine->Step(); })
                                          : call.wait_for(kHostPatience) == std::future_status::ready;
            if (!returned) {
                Say(fd, "hang " + std::to_string(i));
                _exit(3);
            }
            outcome = call.get();
        }
        Say(fd, "done " + std::to_string(i) + " " + std::to_string(outcome.result) + " " + std::to_string(outcome.lastError));
    }
    GnUnloadDevice();
    if (machine) {
        ntos::ShutdownMachine();
        for (const std::string& violation : ntos::TakeViolations()) Say(fd, "fail kernel rule violated: " + violation);
    } else {
        for (const std::string& finding : EndSessionHost()) Say(fd, "fail " + finding);
    }
    _exit(0);
}

struct SweepTally {
    size_t exports = 0;
    size_t cases = 0;
    size_t crashes = 0;
    size_t hangs = 0;
    size_t wrongSuccesses = 0;
};

// Reads the child's lines until it closes its end or runs out of time.
std::vector<std::string> ReadLines(int fd)
{
    std::vector<std::string> lines;
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kChildSeconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            lines.push_back("fail the child ran out of wall time");
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got <= 0) break;
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            lines.push_back(pending.substr(0, end));
        }
    }
    return lines;
}

void SweepExport(const ExportRow& row, const std::string& documentFile, Road road, SweepTally& tally)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        // A session of its own: the emergency state and the shared blocks a case sets stay in this child.
        const char* session = std::getenv("BRIMLO_SESSION");
        const std::string own = (session ? session : "sweep") + std::string("-") + std::to_string(getpid());
        setenv("BRIMLO_SESSION", own.c_str(), 1);
        if (road == Road::InProcess) RunExport(row, fds[1], documentFile, road);
        // A process that has the library loaded reaches its host only after an exec.
        const std::string task = std::to_string(&row - kExports) + " " + std::to_string(fds[1]) + " " + documentFile;
        setenv("BRIMLO_SWEEP_CHILD", task.c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);  // its own test report
        execl("/proc/self/exe", "export_sweep_test", ("--gtest_filter=" + std::string(kChildTest)).c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    const std::vector<std::string> lines = ReadLines(fds[0]);
    close(fds[0]);
    kill(child, SIGKILL);  // a child still running ran out of time; a finished one is gone already
    int status = 0;
    waitpid(child, &status, 0);

    const std::vector<std::string> names = ParameterNames(row.parameters);
    const std::vector<SweepCase> cases = row.cases(names);
    ++tally.exports;
    long started = -1;
    bool hung = false;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "fail") {
            ADD_FAILURE() << row.name << ": " << line.substr(5);
            continue;
        }
        size_t index = 0;
        words >> index;
        if (index >= cases.size()) continue;
        if (what == "start") {
            started = static_cast<long>(index);
        } else if (what == "hang") {
            hung = true;
            ++tally.hangs;
            ADD_FAILURE() << "still waiting after " << kMaxCycles << " cycles: " << CaseText(row, cases[index], names);
        } else if (what == "done") {
            ++tally.cases;
            CallOutcome outcome{};
            words >> outcome.result >> outcome.lastError;
            if (MustRefuse(row, cases[index], names) && Succeeded(row, outcome)) {
                ++tally.wrongSuccesses;
                ADD_FAILURE() << "success reported (" << outcome.result << "): " << CaseText(row, cases[index], names);
            }
        }
    }
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!clean && !hung) {
        ++tally.crashes;
        ADD_FAILURE() << row.name << ": the child ended with status " << status << " in "
                      << (started >= 0 ? CaseText(row, cases[static_cast<size_t>(started)], names) : "its set-up");
    }
}

// Every stride-th export, from the first.
void Sweep(Road road, size_t stride)
{
    const std::string documentFile = ::testing::TempDir() + "sweep-" + std::to_string(getpid()) + ".xml";
    std::ofstream(documentFile) << "<?xml version=\"1.0\"?>\n<root><item name=\"a\">1</item><item name=\"b\">2</item></root>\n";

    const size_t total = std::size(kExports);
    SweepTally tally;
    for (size_t i = 0; i < total; i += stride) SweepExport(kExports[i], documentFile, road, tally);
    std::printf("export sweep%s: %zu of %zu exports, %zu cases returned; %zu crashes, %zu hangs, %zu successes where "
                "a refusal was due\n",
                road == Road::InProcess ? "" : " through the session host", tally.exports, total, tally.cases,
                tally.crashes, tally.hangs, tally.wrongSuccesses);
    std::remove(documentFile.c_str());
}

// The child of the sweep through the host, the export BRIMLO_SWEEP_CHILD names: "<index> <fd> <document>".
TEST(ExportSweep, ChildOfTheSweepThroughTheSessionHost)
{
    const char* task = std::getenv("BRIMLO_SWEEP_CHILD");
    if (!task) GTEST_SKIP() << "the sweep through the session host runs it in a child";
    std::istringstream words(task);
    size_t index = 0;
    int fd = -1;
    std::string documentFile;
    words >> index >> fd >> documentFile;
    ASSERT_LT(index, std::size(kExports));
    RunExport(kExports[index], fd, documentFile, Road::ThroughHost);
}

TEST(ExportSweep, NoExportCrashesHangsOrTakesAHostileArgument)
{
    Sweep(Road::InProcess, std::max<uint64_t>(EnvNumber("BRIMLO_SWEEP_STRIDE", kSampleStride), 1));
}

// Each export's child starts a session host of its own, which ends on SIGTERM after the last case
// with no kernel rule broken and no sanitizer finding in its log.
TEST(ExportSweep, NoExportThroughTheSessionHostCrashesHangsOrTakesAHostileArgument)
{
    Sweep(Road::ThroughHost, std::max<uint64_t>(EnvNumber("BRIMLO_SWEEP_HOST_STRIDE", kSampleHostStride), 1));
}

}  // namespace
}  // namespace brimlo::fuzz
