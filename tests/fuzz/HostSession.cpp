#include "HostSession.h"

#include "session/Endpoint.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace brimlo::fuzz {
namespace {

constexpr auto kPatience = std::chrono::seconds(60);

std::string HostFolder()
{
    const char* root = std::getenv("BRIMLO_ROOT");
    const char* session = std::getenv("BRIMLO_SESSION");
    return std::string(root ? root : "") + "/sessions/" + (session ? session : "") + "/host";
}

}  // namespace

std::vector<std::string> EndSessionHost()
{
    const std::string folder = HostFolder();
    std::vector<std::string> findings;
    const int socket = session::ConnectEndpoint(folder);
    ucred peer{};
    socklen_t length = sizeof peer;
    if (socket < 0) {
        findings.push_back("the session host had gone before its end");
    } else {
        const bool known = getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
        close(socket);
        if (!known || kill(peer.pid, SIGTERM) != 0) return {"the session host could not be asked to end"};
    }
    // It holds its lock until its log is complete.
    const int lock = open(session::HostLockPath(folder).c_str(), O_RDWR | O_CLOEXEC);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    bool ended = false;
    while (lock >= 0 && !(ended = flock(lock, LOCK_EX | LOCK_NB) == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (lock >= 0) close(lock);
    if (!ended) findings.push_back("the session host did not end on SIGTERM");
    std::ifstream log(session::HostLogPath(folder));
    for (std::string line; std::getline(log, line);) {
        if (line.find("kernel rule broken") != std::string::npos || line.find("Sanitizer") != std::string::npos ||
            line.find("runtime error") != std::string::npos)
            findings.push_back("the session host's log: " + line);
    }
    return findings;
}

}  // namespace brimlo::fuzz
