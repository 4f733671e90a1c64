#include "Host.h"

#include "ClientSession.h"
#include "HostLog.h"
#include "ModuleInstaller.h"

#include "board/Machine.h"
#include "ntos/Machine.h"
#include "session/Endpoint.h"
#include "session/Outbox.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>

namespace host {
namespace {

using session::ChannelMemoryOp;

constexpr uintptr_t kPageBytes = 4096;

// At most this many clients, each with a few descriptors of its own (its socket, its outbox's
// signal, memfds on their way), besides those of the host and its machine.
constexpr size_t kMaxClients = 256;
constexpr size_t kDescriptorsPerClient = 4;
constexpr size_t kDescriptorsOfTheHost = 64;

// Closed at once, so that the client's first call fails rather than waits; what it is told comes
// first, sent without waiting (a fresh connection has room for it). What the client sent meanwhile
// is dropped before the close: closing over unread messages would reset the connection, and the
// client would lose the notice.
void TurnAway(int socket, const std::string& notice)
{
    {
        session::Outbox outbox(socket, session::kMaxPayloadBytes);
        outbox.Post(session::MessageKind::Notice, 0, session::NoRecord{}, notice.data(), notice.size());
        outbox.Flush();
    }
    shutdown(socket, SHUT_RDWR);
    char byte;
    while (recv(socket, &byte, sizeof byte, MSG_DONTWAIT) > 0) {
    }
    close(socket);
}

}  // namespace

Host::Host(std::string directory)
    : m_directory(std::move(directory)),
      m_machine(session::MachinePath(getenv("BRIMLO_MACHINE"))),
      m_limits(RaiseDescriptorLimit()),
      m_mappings(m_limits.sections)
{
    if (m_machine.empty()) {
        m_description = board::DefaultMachineDescription();
        return;
    }
    board::DescriptionResult description = board::LoadMachineDescription(m_machine);
    if (!description.machine) {
        m_descriptionNotices = {std::move(description.error)};  // and no board
        return;
    }
    m_description = std::move(*description.machine);
    m_descriptionNotices = std::move(description.notices);
}

Host::Limits Host::RaiseDescriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) getrlimit(RLIMIT_NOFILE, &limit);
    }
    const size_t descriptors = limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX / 2 : static_cast<size_t>(limit.rlim_cur);
    const size_t clients = std::min(kMaxClients, descriptors / (2 * kDescriptorsPerClient));
    const size_t reserved = clients * kDescriptorsPerClient + kDescriptorsOfTheHost;
    return {clients, descriptors > reserved ? descriptors - reserved : 0};
}

std::string Host::MachineNotice(const std::string& asked) const
{
    if (asked.empty() || asked == m_machine) return {};
    const std::string running = m_machine.empty() ? "the built-in description" : m_machine;
    return "brimlo: the session's machine runs " + running + "; BRIMLO_MACHINE " + asked + " is not used";
}

Host::~Host()
{
    for (int fd : {m_directoryFd, m_joinLock, m_listener, m_ended, m_terminate})
        if (fd >= 0) close(fd);
}

int Host::Run()
{
    if (!session::MakePrivateDirectory(m_directory)) {
        std::fprintf(stderr, "brimlo-host: %s is not a private directory of this user\n", m_directory.c_str());
        return 1;
    }
    m_directoryFd = open(m_directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    m_joinLock = open(session::JoinLockPath(m_directory).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // One host per session: a new one waits here for a leaving one to finish.
    const int hostLock = open(session::HostLockPath(m_directory).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_directoryFd < 0 || m_joinLock < 0 || hostLock < 0 || flock(hostLock, LOCK_EX) != 0 || !Listen()) {
        std::fprintf(stderr, "brimlo-host: cannot listen in %s\n", m_directory.c_str());
        return 1;
    }
    std::optional<HostLog> log;
    log.emplace(session::HostLogPath(m_directory));
    m_ended = eventfd(0, EFD_CLOEXEC);
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    m_terminate = signalfd(-1, &terminate, SFD_CLOEXEC);
    InstallModules();
    for (const std::string& notice : m_descriptionNotices) std::fprintf(stderr, "%s\n", notice.c_str());
    board::ServeDefaultMachine(m_description);
    ntos::SetClientMemory(this);

    // Since when no client has been connected; none while one is.
    std::optional<std::chrono::steady_clock::time_point> idleSince = std::chrono::steady_clock::now();
    for (;;) {
        JoinEndedServers();
        bool idle;
        {
            std::lock_guard lk(m_lock);
            idle = m_clients.empty();
        }
        const auto now = std::chrono::steady_clock::now();
        if (!idle) idleSince.reset();
        else if (!idleSince) idleSince = now;
        if (idle && (now - *idleSince >= kPersistence || !Reachable()) && TryLeave()) break;
        // Idle, it looks again when the delay is over, and while a joining client keeps it, every so often.
        int timeout = -1;
        if (idle) {
            const auto wait =
                std::max<std::chrono::steady_clock::duration>(kPersistence - (now - *idleSince), kRetryLeaving);
            timeout = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1;
        }
        pollfd fds[3] = {{m_listener, POLLIN, 0}, {m_ended, POLLIN, 0}, {m_terminate, POLLIN, 0}};
        if (poll(fds, 3, timeout) <= 0) continue;
        if (fds[2].revents & POLLIN) {
            DismissClients();
            break;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            if (read(m_ended, &count, sizeof count) < 0) continue;
        }
        if (fds[0].revents & POLLIN) Accept();
    }
    // No client is served any more: the last servers are joined, then requests and queued work are
    // drained before the driver unloads.
    JoinEndedServers();
    ntos::ShutdownMachine();
    ntos::SetClientMemory(nullptr);
    log.reset();
    close(hostLock);
    return 0;
}

bool Host::Listen()
{
    m_listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_listener < 0) return false;
    unlinkat(m_directoryFd, "endpoint", 0);  // left by a host that died
    const sockaddr_un address = session::EndpointAddress(m_directoryFd);
    struct stat endpoint{};
    if (bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        fstatat(m_directoryFd, "endpoint", &endpoint, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    m_endpointDevice = endpoint.st_dev;
    m_endpointInode = endpoint.st_ino;
    return fchmodat(m_directoryFd, "endpoint", 0600, 0) == 0 && listen(m_listener, SOMAXCONN) == 0;
}

bool Host::Reachable() const
{
    struct stat endpoint{};
    return lstat(session::EndpointPath(m_directory).c_str(), &endpoint) == 0 && endpoint.st_dev == m_endpointDevice &&
           endpoint.st_ino == m_endpointInode;
}

void Host::Accept()
{
    const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
        std::fprintf(stderr, "brimlo-host: refused a connection of uid %u\n", static_cast<unsigned>(peer.uid));
        close(fd);
        return;
    }
    const auto processId = static_cast<uint32_t>(peer.pid);
    {
        std::lock_guard lk(m_lock);
        if (m_clients.size() < m_limits.clients) {
            // Started under the lock: its end, which takes the lock, finds its connection in place.
            const auto client = std::make_shared<ClientSession>(*this, fd, processId);
            const auto connection = m_clients.emplace(processId, Connection{client, {}});
            connection->second.server = std::thread([this, client] {
                client->Serve();
                Forget(client);
            });
            return;
        }
        std::fprintf(stderr, "brimlo-host: refused a connection of process %u: %zu clients are connected\n",
                     processId, m_clients.size());
    }
    TurnAway(fd, "brimlo: the session's host already serves its maximum of " + std::to_string(m_limits.clients) +
                     " processes; this process is refused and finds no board");
}

void Host::Forget(const std::shared_ptr<ClientSession>& client)
{
    const uint32_t processId = client->ProcessId();
    std::lock_guard lk(m_lock);
    const auto [first, last] = m_clients.equal_range(processId);
    for (auto it = first; it != last; ++it) {
        if (it->second.session != client) continue;
        m_endedServers.push_back(std::move(it->second.server));
        m_clients.erase(it);
        break;
    }
    // Under the lock, so that a connection of the same process coming meanwhile finds its process
    // either still there or ended.
    if (m_clients.count(processId) == 0) ntos::EndProcess(processId);
    const uint64_t one = 1;
    if (write(m_ended, &one, sizeof one) < 0) std::perror("brimlo-host: eventfd");
}

void Host::JoinEndedServers()
{
    std::vector<std::thread> ended;
    {
        std::lock_guard lk(m_lock);
        ended.swap(m_endedServers);
    }
    for (std::thread& server : ended) server.join();
}

// Leaves only while no client is joining (they hold the join lock shared) and none waits to be
// accepted; the endpoint goes first, so that the next client starts a new host. An endpoint that is
// gone already (its folder removed, say) leaves nobody to wait for.
bool Host::TryLeave()
{
    const bool reachable = Reachable();
    if (reachable && flock(m_joinLock, LOCK_EX | LOCK_NB) != 0) return false;
    pollfd pending{m_listener, POLLIN, 0};
    const bool leave = poll(&pending, 1, 0) == 0;
    if (reachable) {
        if (leave) unlinkat(m_directoryFd, "endpoint", 0);
        flock(m_joinLock, LOCK_UN);
    }
    return leave;
}

void Host::DismissClients()
{
    if (Reachable()) unlinkat(m_directoryFd, "endpoint", 0);
    close(m_listener);
    m_listener = -1;
    std::vector<std::shared_ptr<ClientSession>> clients;
    {
        std::lock_guard lk(m_lock);
        for (const auto& [processId, connection] : m_clients) clients.push_back(connection.session);
    }
    for (const auto& client : clients) client->Disconnect("the host is ending");
    for (;;) {
        {
            std::lock_guard lk(m_lock);
            if (m_clients.empty()) return;
        }
        pollfd ended{m_ended, POLLIN, 0};
        uint64_t count;
        if (poll(&ended, 1, -1) > 0 && read(m_ended, &count, sizeof count) < 0) std::perror("brimlo-host: eventfd");
    }
}

std::shared_ptr<ClientSession> Host::Find(uint32_t processId)
{
    std::lock_guard lk(m_lock);
    const auto next = m_clients.upper_bound(processId);
    if (next == m_clients.begin()) return nullptr;
    const auto latest = std::prev(next);
    return latest->first == processId ? latest->second.session : nullptr;
}

void Host::ReleaseMappingsOfEndedClients()
{
    std::vector<std::shared_ptr<ClientSession>> clients;
    {
        std::lock_guard lk(m_lock);
        for (const auto& [processId, connection] : m_clients) clients.push_back(connection.session);
    }
    for (const auto& client : clients)
        if (client->HungUp()) m_mappings.ReleaseAll(client.get());
}

session::CensusRecord Host::Census()
{
    session::CensusRecord census{};
    census.sessions = ClientSession::Alive();
    census.processes = ntos::ProcessRecords();
    census.queuedBytes = session::Outbox::QueuedBytesOfAll();
    census.mappingReferences = m_mappings.References();
    census.mappingSections = m_mappings.Sections();
    std::lock_guard lk(m_lock);
    census.connections = m_clients.size();
    for (const auto& [processId, connection] : m_clients) census.viewRecords += connection.session->ViewRecords();
    return census;
}

bool Host::Serves(uint32_t processId)
{
    if (ClientSession::ServingChannelOf(processId)) return true;
    std::lock_guard lk(m_lock);
    return m_clients.count(processId) > 0;
}

// A call that came through the client's channel has the client at hand, waiting: it probes and
// copies its own memory. Other calls reach it from here.
bool Host::Probe(uint32_t processId, uintptr_t first, uintptr_t end, bool write)
{
    if (ClientSession* client = ClientSession::ServingChannelOf(processId))
        return client->AskChannel(write ? ChannelMemoryOp::ProbeWrite : ChannelMemoryOp::ProbeRead, first, end - first,
                                  nullptr);
    // A read of one byte of every page; a page that turns out read-only fails the later write.
    for (uintptr_t page = first & ~uintptr_t(kPageBytes - 1); page < end; page += kPageBytes) {
        char byte;
        if (!ReadRemote(processId, page < first ? first : page, &byte, 1)) return false;
    }
    return true;
}

bool Host::Read(uint32_t processId, uintptr_t address, void* to, size_t bytes)
{
    if (ClientSession* client = ClientSession::ServingChannelOf(processId))
        return client->AskChannel(ChannelMemoryOp::Read, address, bytes, to);
    return ReadRemote(processId, address, to, bytes);
}

bool Host::Write(uint32_t processId, uintptr_t address, const void* from, size_t bytes)
{
    if (ClientSession* client = ClientSession::ServingChannelOf(processId))
        return client->AskChannel(ChannelMemoryOp::Write, address, bytes, const_cast<void*>(from));
    return WriteRemote(processId, address, from, bytes);
}

// process_vm_readv/writev, which fail on a page that is not mapped (or not writable); where a
// seccomp policy forbids them, the client's /proc/<pid>/mem (which writes read-only pages too).
bool Host::ReadRemote(uint32_t processId, uintptr_t address, void* to, size_t bytes)
{
    const iovec local{to, bytes};
    const iovec remote{reinterpret_cast<void*>(address), bytes};
    const ssize_t n = process_vm_readv(static_cast<pid_t>(processId), &local, 1, &remote, 1, 0);
    if (n >= 0 || (errno != EPERM && errno != ENOSYS)) return n == static_cast<ssize_t>(bytes);
    return ThroughProcMem(processId, address, to, bytes, false);
}

bool Host::WriteRemote(uint32_t processId, uintptr_t address, const void* from, size_t bytes)
{
    const iovec local{const_cast<void*>(from), bytes};
    const iovec remote{reinterpret_cast<void*>(address), bytes};
    const ssize_t n = process_vm_writev(static_cast<pid_t>(processId), &local, 1, &remote, 1, 0);
    if (n >= 0 || (errno != EPERM && errno != ENOSYS)) return n == static_cast<ssize_t>(bytes);
    return ThroughProcMem(processId, address, const_cast<void*>(from), bytes, true);
}

bool Host::ThroughProcMem(uint32_t processId, uintptr_t address, void* buffer, size_t bytes, bool write)
{
    const std::string path = "/proc/" + std::to_string(processId) + "/mem";
    const int fd = open(path.c_str(), (write ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    const auto offset = static_cast<off_t>(address);
    const ssize_t n = write ? pwrite(fd, buffer, bytes, offset) : pread(fd, buffer, bytes, offset);
    close(fd);
    return n == static_cast<ssize_t>(bytes);
}

uintptr_t Host::MapView(uint32_t processId, int memfd, off_t offset, size_t bytes)
{
    const auto client = Find(processId);
    return client ? client->MapView(memfd, offset, bytes) : 0;
}

void Host::UnmapView(uint32_t processId, uintptr_t base, size_t bytes)
{
    if (const auto client = Find(processId)) client->UnmapView(base, bytes);
}

}  // namespace host
