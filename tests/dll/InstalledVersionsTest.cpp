// The session host's machine installs the library and the driver where Windows keeps them, so that the
// version exports of a program of the session read the versions the built modules carry.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"

namespace {

using namespace std::chrono_literals;

// The host holds its lock while it runs.
bool HostLeft(const std::string& hostDirectory)
{
    const int lock = open((hostDirectory + "/host.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (lock < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool left = false;
    while (!(left = flock(lock, LOCK_EX | LOCK_NB) == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    close(lock);
    return left;
}

TEST(InstalledVersions, BothExportsReadTheModulesTheMachineInstalled)
{
    const std::string root = std::getenv("BRIMLO_ROOT");
    const std::string session = "installed-versions";
    setenv("BRIMLO_SESSION", session.c_str(), 1);
    std::filesystem::remove_all(root + "/c");

    ChildProcess probe(BRIMLO_VERSION_PROBE, {});
    EXPECT_EQ(probe.ReadLine(), "0 0x00000001 0x00010000") << "the library, 1.0.0.1";
    EXPECT_EQ(probe.ReadLine(), "0 0x00000001 0x00010000") << "the driver, 1.0.0.1";
    EXPECT_EQ(probe.Finish(), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(root + "/c/Windows/System32/Brimlo.dll"));
    EXPECT_TRUE(std::filesystem::is_regular_file(root + "/c/Windows/System32/Drivers/Brimlo.sys"));
    EXPECT_TRUE(HostLeft(root + "/sessions/" + session + "/host")) << "the session host did not leave";
}

}  // namespace
