// Processes that end without unloading: with the board loaded, with listed motion queued, with other
// threads inside calls (answered at once or later by the DSP) or back in their own work after one,
// through the session host or on a machine of their own. The sanitizer build checks every object
// their exit touches; the host, which stays, reports what it finds in its log.
#include "SessionFixture.h"

namespace {

using namespace sessiontest;

TEST_F(Session, AProcessThatEndsWithTheBoardInUseExitsCleanly)
{
    // Scripts that exit by themselves leave the probe without an answer to give.
    const std::pair<const char*, const char*> cases[] = {
        {"load", "0 1"},
        {"load ; servo-on 1 ; list 1 20", "0 1 ; 0 ; 0"},
        {"load ; exit-during-calls immediate 4", ""},
        {"load ; exit-during-calls deferred 4", ""},
        {"load ; exit-during-calls immediate 16", ""},
        {"load ; exit-during-calls idle 2", ""},
        {"machine-here ; load ; exit-during-calls immediate 4", ""},
        {"machine-here ; load ; exit-during-calls deferred 4", ""},
    };
    const std::string errors = TestFile("errors");
    for (const auto& [script, answer] : cases) {
        SCOPED_TRACE(script);
        Probe probe(errors);
        const Watchdog watchdog(probe.Pid(), 60s);
        EXPECT_EQ(probe.Ask(script), answer);
        EXPECT_EQ(probe.Finish(), 0);
        const std::string said = FileText(errors);
        for (const char* fault : {"kernel rule broken", "runtime error", "Sanitizer"})
            EXPECT_EQ(said.find(fault), std::string::npos) << said;
    }
    const std::string log = LogOfEndedHost();
    for (const char* fault : {"kernel rule broken", "runtime error", "Sanitizer"})
        EXPECT_EQ(log.find(fault), std::string::npos) << log;
}

}  // namespace
