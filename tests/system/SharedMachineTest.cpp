// Processes that share the one machine of a session: one loading while another works, several
// loading at once, and one that faults.
#include "SessionFixture.h"

#include <array>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

namespace {

using namespace sessiontest;

// A probe run on a script with its answers thrown away; returns its wait status, or kills it after
// a generous deadline and fails.
int RunProbeScript(const std::string& script)
{
    // A sanitizer's own fault report would stand in for the default action that the script meets.
    std::vector<std::string> sanitizerOptions;
    for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* options = getenv(name);
        sanitizerOptions.push_back(std::string(name) + "=handle_segv=0:handle_sigbus=0" +
                                   (options ? std::string(":") + options : ""));
    }
    std::vector<char*> env;
    for (std::string& options : sanitizerOptions) env.push_back(options.data());
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ASAN_OPTIONS=", 0) != 0 && entry.rfind("TSAN_OPTIONS=", 0) != 0) env.push_back(*e);
    }
    env.push_back(nullptr);

    int input[2];
    EXPECT_EQ(pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string program = BRIMLO_SESSION_PROBE;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    EXPECT_EQ(write(input[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
    close(input[1]);

    int status = 0;
    if (!Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30s)) {
        ADD_FAILURE() << "the probe did not end on: " << script;
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return status;
}

// Another program's load republishes the node records; the axes of the first keep what they are,
// for both programs, at the very moment of the load.
TEST_F(Session, ASecondProcessLoadingSeesAndLeavesTheFirstsAxesAsTheyAre)
{
    Probe first, second;
    Load(first);
    for (const char* axis : {"0", "1"}) {
        ASSERT_EQ(first.Ask(std::string("servo-on ") + axis), "0");
        ASSERT_EQ(first.Ask(std::string("move ") + axis + " 1000"), "0");
    }
    ASSERT_TRUE(Eventually([&] { return first.Ask("position 0 ; position 1 ; motion 0 ; motion 1") ==
                                        "0 1000.0 ; 0 1000.0 ; 0 0 ; 0 0"; }));

    std::string loaded;
    std::atomic<bool> done{false};
    std::thread loader([&] {
        loaded = second.Ask("load ; position 0 ; servo-state 0 ; move 0 10");
        done = true;
    });
    std::vector<std::string> seen;
    while (!done) seen.push_back(first.Ask("position 1 ; servo-state 1 ; motion 1"));
    const std::string moved = first.Ask("move 1 10");
    loader.join();

    EXPECT_EQ(loaded, "0 1 ; 0 1000.0 ; 0 1 ; 0");
    EXPECT_EQ(moved, "0");
    for (const std::string& s : seen) EXPECT_EQ(s, "0 1000.0 ; 0 1 ; 0 0");
}

// A fresh session: the first request boots the machine, the others wait for it rather than finding
// none.
TEST_F(Session, ProcessesThatLoadTogetherAllFindTheBoard)
{
    constexpr size_t kProcesses = 6;
    std::array<Probe, kProcesses> probes;
    std::array<std::string, kProcesses> answers;
    std::vector<std::thread> loaders;
    for (size_t p = 0; p < kProcesses; ++p) loaders.emplace_back([&, p] { answers[p] = probes[p].Ask("load"); });
    for (std::thread& t : loaders) t.join();
    for (size_t p = 0; p < kProcesses; ++p) EXPECT_EQ(answers[p], "0 1") << "process " << p;
}

// A program of its own bug crashes as it would without the library.
TEST_F(Session, AProcessThatFaultsAfterLoadingEndsBySigsegv)
{
    const int status = RunProbeScript("load\nposition 0\ncrash\n");
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

}  // namespace
