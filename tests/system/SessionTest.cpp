// Several real processes on one session: each probe has the library loaded and reaches the one
// machine that the session host runs.
#include "SessionFixture.h"

#include <csignal>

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

// A process whose host has gone: its handles fail as closed ones do, and it finds the board again
// (on a new host) once it loads it anew.
TEST_F(Session, AProcessWhoseHostWasKilledLoadsTheBoardAgain)
{
    Probe probe;
    Load(probe);
    ASSERT_EQ(probe.Ask("servo-on 0"), "0");
    const pid_t host = HostPid();
    ASSERT_GT(host, 0);
    kill(host, SIGKILL);
    ASSERT_TRUE(HostLeft());
    EXPECT_EQ(probe.Ask("position 0"), "-6 0.0");
    EXPECT_EQ(probe.Ask("unload"), "0");
    EXPECT_EQ(probe.Ask("load"), "0 1");
    EXPECT_EQ(probe.Ask("position 0"), "0 0.0");
    EXPECT_NE(HostPid(), host);
}

// A child forked with the boards loaded: its parent's handles fail, which its stderr explains; it
// loads the boards on a connection of its own, and the parent's keeps working.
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
