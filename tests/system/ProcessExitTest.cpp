// Processes that end without unloading: with the board loaded, with listed motion queued. The sanitizer build checks every object their exit touches;
// the host, which stays, reports what it finds in its log.
#include "SessionFixture.h"

namespace {

using namespace sessiontest;

TEST_F(Session, AProcessThatEndsWithTheBoardInUseExitsCleanly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"load", "0 1"},
        {"load ; servo-on 1 ; list 1 20", "0 1 ; 0 ; 0"},
    };
    for (const auto& [script, answer] : cases) {
        SCOPED_TRACE(script);
        Probe probe;
        EXPECT_EQ(probe.Ask(script), answer);
        EXPECT_EQ(probe.Finish(), 0);
    }
    const std::string log = LogOfEndedHost();
    for (const char* fault : {"kernel rule broken", "runtime error", "Sanitizer"})
        EXPECT_EQ(log.find(fault), std::string::npos) << log;
}

}  // namespace
