// Several real processes on one session: each probe has the library loaded and reaches the one
// machine that the session host runs.
#include "SessionFixture.h"

#include <algorithm>
#include <csignal>
#include <regex>

namespace {

using namespace sessiontest;
using namespace std::chrono_literals;

TEST_F(Session, AMoveStartedInOneProcessIsSeenMovingAndDoneInTheOther)
{
    Probe mover, watcher;
    Load(mover);
    Load(watcher);
    ASSERT_EQ(mover.Ask("servo-on 0"), "0");
    ASSERT_EQ(mover.Ask("move 0 3000"), "0");
    EXPECT_TRUE(Eventually([&] { return Value(watcher.Ask("motion 0")) != 0; })) << "never seen moving";
    EXPECT_TRUE(Eventually([&] { return Value(watcher.Ask("position 0")) == 3000.0; }));
    EXPECT_TRUE(Eventually([&] { return Value(watcher.Ask("motion 0")) == 0; })) << "never seen done";
    EXPECT_EQ(mover.Ask("position 0"), "0 3000.0");
}

TEST_F(Session, HomingAndInterpolationSpeedPatternsSetInOneAreReadInTheOther)
{
    Probe setter, reader;
    Load(setter);
    Load(reader);
    ASSERT_EQ(setter.Ask("set-home 2 1234"), "0");
    ASSERT_EQ(setter.Ask("set-ix 3 567"), "0");
    EXPECT_EQ(reader.Ask("get-home 2"), "0 1234.0");
    EXPECT_EQ(reader.Ask("get-ix 3"), "0 567.0");
}

TEST_F(Session, EachProcessSeesTheStatusBufferThroughAViewOfItsOwn)
{
    Probe first, second;
    Load(first);
    Load(second);
    ASSERT_EQ(first.Ask("rts-map"), "0");
    ASSERT_EQ(second.Ask("rts-map"), "0");
    ASSERT_EQ(first.Ask("servo-on 1"), "0");
    ASSERT_EQ(first.Ask("move 1 500"), "0");
    // The second process's view left the first's mapped; both show the same buffer.
    EXPECT_TRUE(Eventually([&] { return first.Ask("rts-counter 1") == "0 500"; })) << first.Ask("rts-counter 1");
    EXPECT_TRUE(Eventually([&] { return second.Ask("rts-counter 1") == "0 500"; })) << second.Ask("rts-counter 1");
}

TEST_F(Session, AClientKilledMidMoveLeavesTheOthersWorkingAndItsHandlesClosed)
{
    {
        Probe survivor;
        Load(survivor);
        {
            Probe victim;
            Load(victim);
            ASSERT_EQ(victim.Ask("rts-map"), "0");
            ASSERT_EQ(victim.Ask("servo-on 0"), "0");
            ASSERT_EQ(victim.Ask("move 0 1000000"), "0");
            ASSERT_TRUE(Eventually([&] { return Value(survivor.Ask("motion 0")) != 0; }));
            kill(victim.Pid(), SIGKILL);
            EXPECT_EQ(victim.Finish(), -1);
        }
        ASSERT_EQ(survivor.Ask("servo-on 2"), "0");
        ASSERT_EQ(survivor.Ask("move 2 700"), "0");
        EXPECT_TRUE(Eventually([&] { return Value(survivor.Ask("position 2")) == 700.0; }));
        EXPECT_EQ(survivor.Ask("rts-map"), "0");
        EXPECT_EQ(survivor.Ask("unload"), "0");
    }
    // Shut down with nothing of the killed client left open: no kernel rule broken at unload.
    const std::string log = LogOfEndedHost();
    EXPECT_EQ(log.find("kernel rule broken"), std::string::npos) << log;
}

TEST_F(Session, UnitFactorsAndEmergencyStatesAreSharedAndGoWithTheLastProcess)
{
    {
        Probe setter, reader;
        Load(setter);
        Load(reader);
        ASSERT_EQ(setter.Ask("set-unit 1 2.5"), "0");
        ASSERT_EQ(setter.Ask("set-emergency 1 1"), "0");
        EXPECT_EQ(reader.Ask("get-unit 1"), "0 2.5");
        EXPECT_EQ(reader.Ask("get-emergency 1"), "0 1");
    }
    Probe next;
    Load(next);
    EXPECT_EQ(next.Ask("get-unit 1"), "0 1.0");
    EXPECT_EQ(next.Ask("get-emergency 1"), "0 0");
}

// The host drops the references of a process killed while it alone held the shared blocks.
TEST_F(Session, SharedBlocksHeldOnlyByAKilledProcessGoWithIt)
{
    {
        Probe setter;
        Load(setter);
        ASSERT_EQ(setter.Ask("set-unit 1 2.5"), "0");
        ASSERT_EQ(setter.Ask("set-emergency 1 1"), "0");
        kill(setter.Pid(), SIGKILL);
        EXPECT_EQ(setter.Finish(), -1);
    }
    Probe next;
    Load(next);
    EXPECT_EQ(next.Ask("get-unit 1"), "0 1.0");
    EXPECT_EQ(next.Ask("get-emergency 1"), "0 0");
}

// A process's earlier view of the status buffer is gone when its next request for one returns;
// another process's view stays.
TEST_F(Session, ASecondViewOfTheStatusBufferReplacesTheFirstBeforeItsCallReturns)
{
    Probe probe, other;
    Load(probe);
    Load(other);
    ASSERT_EQ(other.Ask("rts-map"), "0");
    EXPECT_EQ(probe.Ask("rts-remap 1000"), "0 0");
    EXPECT_EQ(other.Ask("rts-counter 0"), "0 0");
}

// What a user got wrong is told on the standard error of the process that asked, in one line.
TEST_F(Session, AMachineDescriptionWithAnErrorIsReportedToEachProcessThatFindsNoBoard)
{
    const std::string machine = TestFile("broken.xml");
    WriteFile(machine, "<machine>\n  <board id=\"0\" axes=\"40\"/>\n</machine>\n");
    setenv("BRIMLO_MACHINE", machine.c_str(), 1);
    for (const char* which : {"first", "second"}) {
        const std::string errors = TestFile(std::string(which) + ".err");
        Probe probe(errors);
        EXPECT_EQ(probe.Ask("load"), "-110 0") << which;
        EXPECT_EQ(probe.Ask("load"), "-110 0") << which;
        probe.Finish();
        const std::string text = FileText(errors);
        EXPECT_EQ(text.rfind(machine + ":2: ", 0), 0u) << which << ": " << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << which << ": " << text;
    }
    unsetenv("BRIMLO_MACHINE");
    // The host's log has the error with its time, and the next host's log starts without it.
    const std::string log = LogOfEndedHost();
    const std::regex stamped("(^|\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} " + machine + ":2: ");
    EXPECT_TRUE(std::regex_search(log, stamped)) << log;
    {
        Probe next;
        Load(next);
    }
    EXPECT_EQ(LogOfEndedHost().find(machine), std::string::npos);
}

// Boards may share an id, as real ones can be set: the machine boots them, the loading program is told
// once on its stderr, and the library refuses the load. Without the repeat the same file loads.
TEST_F(Session, BoardsThatShareAnIdBootAndTheirLoadIsRefused)
{
    const std::string machine = TestFile("shared-id.xml");
    const std::string errors = TestFile("shared-id.err");
    const std::string debug = TestFile("shared-id.debug");
    WriteFile(machine, "<machine>\n  <board id=\"2\" axes=\"2\"/>\n  <board id=\"0\" axes=\"4\"/>\n"
                       "  <board id=\"2\" axes=\"1\"/>\n</machine>\n");
    setenv("BRIMLO_MACHINE", machine.c_str(), 1);
    setenv("BRIMLO_DEBUG_OUTPUT", debug.c_str(), 1);
    {
        Probe probe(errors);
        EXPECT_EQ(probe.Ask("log-level 1; load; board 2; servo-state 0; board 0; servo-state 0"),
                  "0 ; -183 0 ; 0 ; -1168 0 ; 0 ; -1168 0");
        EXPECT_EQ(probe.Ask("load"), "-183 0") << "the boards were closed, so they are enumerated again";
        probe.Finish();
    }
    unsetenv("BRIMLO_DEBUG_OUTPUT");
    EXPECT_EQ(FileText(errors), machine + ":4: board id 2 is given to more than one board; GnLoadDevice refuses "
                                          "boards that share an id (-183)\n");
    const std::regex exitLine("GnLoadDevice \\([0-9A-F]{16},[0-9A-F]{16},[0-9A-F]{16}\\) -183 -183 - -\n");
    EXPECT_TRUE(std::regex_search(FileText(debug), exitLine)) << FileText(debug);
    ASSERT_TRUE(HostLeft());

    WriteFile(machine, "<machine>\n  <board id=\"2\" axes=\"2\"/>\n  <board id=\"0\" axes=\"4\"/>\n</machine>\n");
    {
        Probe probe(errors);
        EXPECT_EQ(probe.Ask("load"), "0 2");
        EXPECT_EQ(probe.Ask("unload"), "0");
        probe.Finish();
    }
    unsetenv("BRIMLO_MACHINE");
    EXPECT_EQ(FileText(errors), "");
}

TEST_F(Session, AProcessAskingForAnotherMachineThanTheSessionRunsIsTold)
{
    const std::string running = TestFile("running.xml");
    const std::string asked = TestFile("asked.xml");
    WriteFile(running, "<machine><board id=\"0\" axes=\"4\"/></machine>\n");
    WriteFile(asked, "<machine><board id=\"0\" axes=\"8\"/></machine>\n");
    const std::string notice = "brimlo: the session's machine runs " + running + "; BRIMLO_MACHINE " + asked +
                               " is not used\n";
    setenv("BRIMLO_MACHINE", running.c_str(), 1);
    {
        Probe first(TestFile("running.err"));
        Load(first);
        setenv("BRIMLO_MACHINE", asked.c_str(), 1);
        Probe second(TestFile("asked.err"));
        Load(second);
        EXPECT_EQ(second.Ask("unload"), "0");
        second.Finish();
        EXPECT_EQ(FileText(TestFile("asked.err")), notice);
        EXPECT_EQ(first.Ask("unload"), "0");
        first.Finish();
        EXPECT_EQ(FileText(TestFile("running.err")), "");
    }
    // Also while the host lingers after its last client.
    Probe late(TestFile("late.err"));
    Load(late);
    EXPECT_EQ(late.Ask("unload"), "0");
    late.Finish();
    unsetenv("BRIMLO_MACHINE");
    EXPECT_EQ(FileText(TestFile("late.err")), notice);
}

TEST_F(Session, AFolderTheSessionCannotUseIsNamed)
{
    const std::string file = TestFile("a-file");
    WriteFile(file, "");
    const std::string root = getenv("BRIMLO_ROOT");
    const std::string longName(300, 's');
    const struct {
        const char* what;
        std::string root;
        std::string session;
        std::string report;
    } cases[] = {
        {"a root below a file", file + "/root", "s", file + ": Not a directory"},
        {"a session name too long", root, longName, root + "/sessions/" + longName + ": File name too long"},
    };
    const std::string errors = TestFile("folder.err");
    for (const auto& c : cases) {
        setenv("BRIMLO_ROOT", c.root.c_str(), 1);
        setenv("BRIMLO_SESSION", c.session.c_str(), 1);
        Probe probe(errors);
        setenv("BRIMLO_ROOT", root.c_str(), 1);
        setenv("BRIMLO_SESSION", m_session.c_str(), 1);
        EXPECT_EQ(probe.Ask("load"), "-110 0") << c.what;
        probe.Finish();
        EXPECT_EQ(FileText(errors), "brimlo: cannot use the folder " + c.report + "; the machine has no board\n")
            << c.what;
    }
}

TEST_F(Session, CallsFromManyThreadsOfEachProcessAreAllAnswered)
{
    Probe first, second;
    Load(first);
    Load(second);
    // Some threads meet the shared channel busy and take the socket: both roads at once.
    EXPECT_EQ(first.Ask("concurrent-reads 6 2000"), "0 0");
    EXPECT_EQ(second.Ask("position 0"), "0 0.0");
}

TEST_F(Session, ACopyFaultInTheClientIsAnAccessViolationOfThatRequest)
{
    Probe probe;
    Load(probe);
    const std::pair<const char*, const char*> cases[] = {
        {"dpram-read stack", "0"},          {"dpram-read heap", "0"},
        {"dpram-read readonly", "-998"},    {"dpram-read unmapped", "-998"},
        {"dpram-write-unmapped", "-998"},
    };
    for (const auto& [command, expected] : cases) EXPECT_EQ(probe.Ask(command), expected) << command;
    EXPECT_EQ(probe.Ask("position 0"), "0 0.0");
}

// Copies in and out of the caller's memory, on its stack and elsewhere, longer than a page of the
// channel and short.
TEST_F(Session, BytesCopiedForTheDriverArriveWhereverTheCallerKeepsThem)
{
    Probe probe;
    Load(probe);
    EXPECT_EQ(probe.Ask("dpram-copy stack"), "0");
    EXPECT_EQ(probe.Ask("dpram-copy heap"), "0");
}

// A process whose host has gone: its handles fail as closed ones do, its stderr says why once, and
// it finds the board again (on a new host) once it unloads and loads it anew.
TEST_F(Session, AProcessWhoseHostWasKilledLoadsTheBoardAgain)
{
    const std::string errors = TestFile("stderr");
    Probe probe(errors);
    Load(probe);
    ASSERT_EQ(probe.Ask("servo-on 0"), "0");
    const pid_t host = HostPid();
    ASSERT_GT(host, 0);
    kill(host, SIGKILL);
    ASSERT_TRUE(HostLeft());
    EXPECT_EQ(probe.Ask("position 0"), "-6 0.0");
    EXPECT_EQ(probe.Ask("position 0; position 1; servo-state 0"), "-6 0.0 ; -6 0.0 ; -6 0");
    EXPECT_EQ(probe.Ask("unload"), "0");
    EXPECT_EQ(probe.Ask("load"), "0 1");
    EXPECT_EQ(probe.Ask("position 0"), "0 0.0");
    EXPECT_NE(HostPid(), host);
    // Why is said once, however many calls failed.
    const std::string said = FileText(errors);
    const std::string why = "brimlo: the session host has gone, so the boards loaded through it are not usable; "
                            "unload and load them again (GnUnloadDevice, then GnLoadDevice) to start a new host\n";
    const size_t at = said.find(why);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(why, at + 1), std::string::npos) << said;
}

// A child forked with the boards loaded: its parent's handles fail, which its stderr explains; it
// loads the boards on a connection of its own (its first load does), and the parent's keeps working.
TEST_F(Session, AForkedChildLoadsTheBoardOnItsOwnConnection)
{
#if defined(__SANITIZE_THREAD__)
    // The child starts threads after the fork of a process with threads: the thread sanitizer
    // lets it only when told to.
    const char* options = getenv("TSAN_OPTIONS");
    setenv("TSAN_OPTIONS", (std::string(options ? options : "") + " die_after_fork=0").c_str(), 1);
#endif
    Probe parent;
    Load(parent);
    EXPECT_EQ(parent.Ask("fork"), "0 -6 0 0 0 1");
    EXPECT_EQ(parent.Ask("fork-load"), "0 0 1 0 0") << "a child that loads at once";
    EXPECT_EQ(parent.Ask("position 0"), "0 0.0");
}

// A device control whose output could not travel in one message fails alone: the same handle, the
// library's and the connection keep working.
TEST_F(Session, AnOutputLargerThanAMessageFailsOnlyItsOwnCall)
{
    Probe probe;
    Load(probe);
    EXPECT_EQ(probe.Ask("oversized-output"), "0 1450 0");
    EXPECT_EQ(probe.Ask("position 0"), "0 0.0");
}

}  // namespace
