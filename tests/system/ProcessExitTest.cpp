// Processes that end without unloading: with the board loaded, with listed motion queued, with other
// threads inside calls (answered at once or later by the DSP) or back in their own work after one,
// through the session host or on a machine of their own. The sanitizer build checks every object
// their exit touches; the host, which stays, reports what it finds in its log.
#include "SessionFixture.h"

#include <condition_variable>
#include <mutex>
#include <signal.h>

namespace {

using namespace sessiontest;

// Kills the process if it has not been told to stand down within the patience: a probe whose exit
// hangs fails its case instead of stalling the run.
class Watchdog {
public:
    Watchdog(pid_t pid, std::chrono::seconds patience)
        : m_thread([this, pid, patience] {
              std::unique_lock lk(m_lock);
              if (!m_changed.wait_for(lk, patience, [this] { return m_stood; })) kill(pid, SIGKILL);
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lk(m_lock);
            m_stood = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stood = false;
    std::thread m_thread;
};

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
