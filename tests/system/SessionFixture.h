// The fixture of the session tests: each test a session of its own, and real processes on it that
// are driven a command line at a time.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"

namespace sessiontest {

using namespace std::chrono_literals;

class Probe : public ChildProcess {
public:
    Probe() : ChildProcess(BRIMLO_SESSION_PROBE, {}) {}
    // A probe whose standard error goes to the file errors.
    explicit Probe(const std::string& errors)
        : ChildProcess("/bin/sh", {"-c", "exec \"$0\" 2>\"$1\"", BRIMLO_SESSION_PROBE, errors})
    {
    }
};

// Kills the process if it has not been told to stand down (by the watchdog's end) within the
// patience: a probe that hangs fails its case instead of stalling the run.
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
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stood = false;
    std::thread m_thread;
};

inline std::string FileText(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// The numbers of an answer after its result code, which must be 0.
inline double Value(const std::string& answer)
{
    std::istringstream in(answer);
    int rc = -1;
    double value = 0;
    in >> rc >> value;
    EXPECT_EQ(rc, 0) << answer;
    return value;
}

inline bool Eventually(const std::function<bool()>& condition, std::chrono::seconds patience = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class Session : public ::testing::Test {
protected:
    // A session of the test's own, so that each starts from a host of its own.
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_session = std::string("session-") + test->name();
        setenv("BRIMLO_SESSION", m_session.c_str(), 1);
    }

    // Nothing of the test's session runs on after it: a host that still lingers after its last client
    // is ended as a SIGTERM ends it, and seen gone.
    void TearDown() override
    {
        if (const pid_t host = HostPid(); host != 0) kill(host, SIGTERM);
        if (std::filesystem::exists(HostDirectory() + "/host.lock")) {
            EXPECT_TRUE(HostLeft()) << "the session's host did not leave";
        }
    }

    std::string HostDirectory() const
    {
        return std::string(getenv("BRIMLO_ROOT")) + "/sessions/" + m_session + "/host";
    }

    // The host has left: it holds its lock while it runs.
    bool HostLeft() const
    {
        const int lock = open((HostDirectory() + "/host.lock").c_str(), O_RDWR | O_CLOEXEC);
        const bool left = lock >= 0 && Eventually([&] { return flock(lock, LOCK_EX | LOCK_NB) == 0; });
        if (lock >= 0) close(lock);
        return left;
    }

    // Its log is what the host reported.
    std::string LogOfEndedHost() const
    {
        EXPECT_TRUE(HostLeft()) << "the host did not leave";
        return FileText(HostDirectory() + "/host.log");
    }

    // A file of the test's own, under BRIMLO_ROOT (made here: a probe's output may go there before
    // anything else of the session has made it).
    std::string TestFile(const std::string& name) const
    {
        const std::string root = getenv("BRIMLO_ROOT");
        std::filesystem::create_directories(root);
        return root + "/" + m_session + "." + name;
    }

    // The process id of the session's host; 0 when none runs.
    pid_t HostPid() const
    {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream file(entry.path() / "cmdline");
            std::string program, directory;
            if (std::getline(file, program, '\0') && std::getline(file, directory, '\0') &&
                program.ends_with("/brimlo-host") && directory == HostDirectory())
                return static_cast<pid_t>(std::stoi(entry.path().filename()));
        }
        return 0;
    }

    static void Load(Probe& probe)
    {
        ASSERT_EQ(probe.Ask("load"), "0 1");
    }

    std::string m_session;
};

}  // namespace sessiontest
