// A process that the session's host cannot serve: it is told why on its own standard error, and its
// calls fail at once, as when no host can be reached.
#include "SessionFixture.h"

#include "session/Endpoint.h"
#include "session/Wire.h"

#include <algorithm>
#include <poll.h>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace sessiontest;
using session::MessageKind;

// A connection of the test's own, attached as the library attaches; -1 when the host turned it away.
int AttachedConnection(const std::string& directory)
{
    const int connection = session::ConnectEndpoint(directory);
    if (connection < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    bool attaching = session::Send(connection, MessageKind::Attach, 0, session::NoRecord{});
    session::Message message;
    while (attaching && message.kind != MessageKind::Reply) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{connection, POLLIN, 0};
        attaching = left.count() > 0 && poll(&ready, 1, static_cast<int>(left.count())) == 1 &&
                    session::ReceiveMessage(connection, message) == session::Received::Message;
    }
    if (attaching) return connection;
    close(connection);
    return -1;
}

// The probe's answer within the patience; empty, and the probe killed, when none came.
std::string AskWithin(Probe& probe, const std::string& line, std::chrono::seconds patience)
{
    const Watchdog watchdog(probe.Pid(), patience);
    return probe.Ask(line);
}

TEST_F(Session, AProcessTheHostCannotServeIsToldWhyAndFindsNoBoard)
{
    // Room in this process for as many connections as the host may take.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit raised{limit.rlim_max, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    Probe served;
    Load(served);
    std::vector<int> connections;
    for (int connection; connections.size() < 1000 && (connection = AttachedConnection(HostDirectory())) >= 0;)
        connections.push_back(connection);
    ASSERT_LT(connections.size(), 1000u) << "the host takes every connection";

    const std::string errors = TestFile("errors");
    {
        Probe refused(errors);
        EXPECT_EQ(AskWithin(refused, "load ; load", 60s), "-110 0 ; -110 0");
    }
    const std::string said = FileText(errors);
    EXPECT_EQ(said.rfind("brimlo: the session's host already serves its maximum of ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    EXPECT_EQ(served.Ask("position 0"), "0 0.0") << "the process served before is no longer";
    for (const int connection : connections) close(connection);
    served.Finish();
    EXPECT_TRUE(HostLeft());
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
