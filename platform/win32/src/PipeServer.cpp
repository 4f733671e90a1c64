#include "win32/PipeServer.h"

#include "PipeSockets.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace win32 {

struct PipeServer::State {
    std::string pipeName;
    size_t recordSize;
    RecordHandler onRecord;
    int dirFd = -1;
    int marker = -1;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> keepFree{true};
    std::atomic<size_t> connections{0};

    // Server-thread state.
    int listener = -1;
    std::string instance;
    unsigned nextInstance = 0;
    struct Client {
        int fd;
        std::string pending;
    };
    std::vector<Client> clients;

    // Unique among the servers of the session.
    std::string Name() const
    {
        return std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFFF);
    }

    // Bound and listening under a hidden name first, then published: a client must never find
    // an instance that does not listen yet (it would take it for a dead server's and remove it).
    void Listen()
    {
        instance = Name() + "-" + std::to_string(nextInstance++);
        const std::string hidden = "." + instance;
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_un address = pipes::Address(dirFd, hidden);
        // Backlog 0 leaves room for exactly one connection: a second client finds the instance busy.
        if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(listener, 0) != 0 ||
            renameat(dirFd, hidden.c_str(), dirFd, instance.c_str()) != 0) {
            unlinkat(dirFd, hidden.c_str(), 0);
            close(listener);
            listener = -1;
        }
    }

    // Unlink first, so that no further client can find the instance, then take the connection that
    // may wait on it and confirm it: a client counts as connected only once confirmed, since a
    // connect can still slip into the queue between the accept and the close.
    void CloseInstance()
    {
        if (listener < 0) return;
        unlinkat(dirFd, instance.c_str(), 0);
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener);
        listener = -1;
        if (fd < 0) return;
        if (send(fd, &pipes::kConnected, 1, MSG_NOSIGNAL) != 1) {
            close(fd);
            return;
        }
        clients.push_back({fd, {}});
        connections = clients.size();
    }

    // False when the client is gone.
    bool Receive(Client& client)
    {
        char buffer[4096];
        const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) return false;
        client.pending.append(buffer, static_cast<size_t>(n));
        while (client.pending.size() >= recordSize) {
            onRecord(client.pending.substr(0, recordSize));
            client.pending.erase(0, recordSize);
        }
        return true;
    }
};

PipeServer::PipeServer(std::string pipeName, size_t recordSize, RecordHandler onRecord)
    : m_state(std::make_unique<State>())
{
    m_state->pipeName = std::move(pipeName);
    m_state->recordSize = recordSize ? recordSize : 1;
    m_state->onRecord = std::move(onRecord);
}

PipeServer::~PipeServer() { Stop(); }

bool PipeServer::Start()
{
    auto& s = *m_state;
    if (s.thread.joinable()) return true;
    const std::string directory = pipes::Directory(s.pipeName, true);
    if (directory.empty()) return false;
    s.dirFd = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (s.dirFd < 0 || pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    s.marker = pipes::MarkServer(s.dirFd, s.Name());
    s.stopping = false;
    // The first instance listens before Start returns, so that a client may connect at once.
    if (s.keepFree) s.Listen();
    s.thread = std::thread([this] { Run(); });
    return true;
}

void PipeServer::Stop()
{
    auto& s = *m_state;
    if (!s.thread.joinable()) return;
    s.stopping = true;
    [[maybe_unused]] const ssize_t n = write(s.wake[1], "x", 1);
    s.thread.join();
    s.CloseInstance();
    for (auto& client : s.clients) close(client.fd);
    s.clients.clear();
    s.connections = 0;
    close(s.wake[0]);
    close(s.wake[1]);
    pipes::UnmarkServer(s.dirFd, s.Name(), s.marker);
    s.marker = -1;
    close(s.dirFd);
    s.dirFd = -1;
}

void PipeServer::SetKeepFreeInstance(bool keep)
{
    m_state->keepFree = keep;
    if (m_state->thread.joinable()) {
        [[maybe_unused]] const ssize_t n = write(m_state->wake[1], "x", 1);
    }
}

size_t PipeServer::ConnectionCount() const { return m_state->connections; }

void PipeServer::Run()
{
    auto& s = *m_state;
    while (!s.stopping) {
        if (s.keepFree && s.listener < 0) s.Listen();
        if (!s.keepFree) s.CloseInstance();
        std::vector<pollfd> fds{{s.wake[0], POLLIN, 0}, {s.listener, POLLIN, 0}};
        for (const auto& client : s.clients) fds.push_back({client.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents) {
            char drain[64];
            while (read(s.wake[0], drain, sizeof drain) > 0) {}
        }
        // Clients first: records of a client that just connected are read on the next pass.
        for (size_t i = s.clients.size(); i-- > 0;) {
            if (!fds[2 + i].revents) continue;
            if (!s.Receive(s.clients[i])) {
                close(s.clients[i].fd);
                s.clients.erase(s.clients.begin() + static_cast<ptrdiff_t>(i));
                s.connections = s.clients.size();
            }
        }
        if (s.listener >= 0 && fds[1].revents) s.CloseInstance();
    }
}

}  // namespace win32
