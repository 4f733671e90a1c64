#include "HostConnection.h"

#include "Paths.h"
#include "ProcessLocal.h"

#include "ntos/GuardedAccess.h"
#include "ntos/RuntimeFolder.h"
#include "session/Endpoint.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace win32 {
namespace {

using session::Message;
using session::MessageKind;

constexpr auto kHostStartPatience = std::chrono::seconds(10);

// The host and the driver module it boots, from the run-time folder; a missing one is reported here,
// since the host's own output goes to its log.
bool RuntimeModulesPresent()
{
    const std::string folder = ntos::RuntimeFolder();
    for (const auto& [what, name] : {std::pair{"driver module", "Brimlo.sys"}, std::pair{"session host", "brimlo-host"}}) {
        const std::string path = folder + "/" + name;
        if (access(path.c_str(), F_OK) == 0) continue;
        std::fprintf(stderr, "brimlo: %s %s not found; the machine has no board\n", what, path.c_str());
        return false;
    }
    return true;
}

// Forks the host off as the child of a child, so that it belongs to no client: its output goes to
// the session's host log.
bool StartHost(const std::string& directory)
{
    if (!RuntimeModulesPresent()) return false;
    std::string program = ntos::RuntimeFolder() + "/brimlo-host";
    std::string argument = directory;
    const std::string log = session::HostLogPath(directory);
    char* argv[] = {program.data(), argument.data(), nullptr};
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        setsid();
        if (fork() == 0) {
            const int null = open("/dev/null", O_RDWR);
            const int errors = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(null, 0);
            dup2(null, 1);
            dup2(errors >= 0 ? errors : null, 2);
            close_range(3, ~0U, 0);
            execv(argv[0], argv);
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A line of the host for the user, each text once in the process.
void PrintNotice(const Message& notice)
{
    static std::mutex lock;
    static std::set<std::string>& printed = *new std::set<std::string>;
    std::lock_guard lk(lock);
    if (printed.insert(notice.TailText()).second) std::fprintf(stderr, "%s\n", notice.TailText().c_str());
}

void ReportUnusableFolder(const std::string& folder, const std::string& why)
{
    std::fprintf(stderr, "brimlo: cannot use the folder %s: %s; the machine has no board\n", folder.c_str(),
                 why.c_str());
}

// Tells the host the machine this process asks for; what the host has to say comes before its reply.
// A host that turns this process away has said why before it closed: that is read even when the
// host was gone before the question.
bool Attach(int socket)
{
    const std::string machine = session::MachinePath(getenv("BRIMLO_MACHINE"));
    const bool asked =
        session::Send(socket, MessageKind::Attach, 0, session::NoRecord{}, machine.data(), machine.size());
    for (;;) {
        Message message;
        if (session::ReceiveMessage(socket, message, asked) != session::Received::Message) return false;
        if (message.kind == MessageKind::Notice) PrintNotice(message);
        if (message.kind == MessageKind::Reply && message.call == 0) return true;
    }
}

// Joins the session's host, starting one when none listens. Clients hold the join lock shared
// while they connect; the one that starts the host holds it alone, and a host leaves only while
// nobody holds it.
int JoinHost()
{
    const std::string directory = SessionDirectory("host");
    if (!session::MakePrivateDirectory(directory)) {
        const auto fault = FindFolderFault(directory);
        if (fault) ReportUnusableFolder(fault->folder, fault->reason);
        else ReportUnusableFolder(directory, "not a private folder of this user");
        return -1;
    }
    const int lock = open(session::JoinLockPath(directory).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) {
        ReportUnusableFolder(directory, std::strerror(errno));
        return -1;
    }
    flock(lock, LOCK_SH);
    int socket = session::ConnectEndpoint(directory);
    if (socket < 0) {
        flock(lock, LOCK_EX);
        socket = session::ConnectEndpoint(directory);
        if (socket < 0 && StartHost(directory)) {
            const auto deadline = std::chrono::steady_clock::now() + kHostStartPatience;
            while ((socket = session::ConnectEndpoint(directory)) < 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    close(lock);
    if (socket < 0) return -1;
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
        close(socket);
        return -1;
    }
    // The host reads and writes this process's memory for the driver (where ptrace is restricted
    // to ancestors, it is allowed for the host alone).
    prctl(PR_SET_PTRACER, static_cast<unsigned long>(peer.pid), 0, 0, 0);
    if (!Attach(socket)) {
        close(socket);
        return -1;
    }
    return socket;
}

struct StackWindow {
    uintptr_t low = 0;
    uintptr_t high = 0;
};

// The calling thread's stack above frame (the callers' frames), or nothing when frame is not on
// the thread's stack (an alternate signal stack, a coroutine's).
StackWindow CallerStackWindow(const void* frame)
{
    thread_local const StackWindow stack = [] {
        StackWindow s;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0) return s;
        void* base = nullptr;
        size_t bytes = 0;
        if (pthread_attr_getstack(&attributes, &base, &bytes) == 0) {
            s.low = reinterpret_cast<uintptr_t>(base);
            s.high = s.low + bytes;
        }
        pthread_attr_destroy(&attributes);
        return s;
    }();
    const auto at = reinterpret_cast<uintptr_t>(frame);
    if (at < stack.low || at >= stack.high) return {};
    return {at, stack.high};
}

// The driver's probe or copy of this process's memory during a channel call, done here after
// the writes the host left for the stack window.
void ServeMemoryRequest(session::Channel& channel, const StackWindow& window)
{
    session::MakeDeferredWrites(channel, window.low, window.high);
    using session::ChannelMemoryOp;
    const uintptr_t address = channel.memoryAddress;
    const size_t bytes = channel.memoryBytes;
    auto* at = reinterpret_cast<void*>(address);
    bool done = false;
    switch (channel.memoryOp) {
    case ChannelMemoryOp::ProbeRead: done = ntos::TouchPages(address, address + bytes, false); break;
    case ChannelMemoryOp::ProbeWrite: done = ntos::TouchPages(address, address + bytes, true); break;
    case ChannelMemoryOp::Read:
        done = bytes <= session::kChannelDataBytes && ntos::GuardedCopy(channel.memory, at, bytes);
        break;
    case ChannelMemoryOp::Write:
        done = bytes <= session::kChannelDataBytes && ntos::GuardedCopy(at, channel.memory, bytes);
        break;
    }
    channel.memoryDone = done;
}

// The shared page of the channel, handed to the host; nullptr when it cannot be made.
session::Channel* OfferChannel(int socket)
{
    const int fd = memfd_create("channel", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    void* page = MAP_FAILED;
    if (ftruncate(fd, sizeof(session::Channel)) == 0)
        page = mmap(nullptr, sizeof(session::Channel), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const bool offered = page != MAP_FAILED && session::Send(socket, MessageKind::Channel, 0, session::NoRecord{},
                                                              nullptr, 0, fd);
    close(fd);
    if (offered) return static_cast<session::Channel*>(page);
    if (page != MAP_FAILED) munmap(page, sizeof(session::Channel));
    return nullptr;
}

// The sockets of this process's connections. A forked child closes its copies at once: the host
// sees the parent go when the parent ends, and the child never reads the parent's answers.
std::mutex& g_socketsLock = *new std::mutex;
std::set<int>& g_sockets = *new std::set<int>;

void TrackSocket(int socket)
{
    [[maybe_unused]] static const bool closedInForkedChildren = [] {
        pthread_atfork([] { g_socketsLock.lock(); }, [] { g_socketsLock.unlock(); },
                       [] {
                           for (const int inherited : g_sockets) close(inherited);
                           g_sockets.clear();
                           g_socketsLock.unlock();
                       });
        return true;
    }();
    std::lock_guard lk(g_socketsLock);
    g_sockets.insert(socket);
}

void UntrackSocket(int socket)
{
    std::lock_guard lk(g_socketsLock);
    g_sockets.erase(socket);
}

struct ThisProcessConnection {
    std::mutex lock;  // one join at a time
    std::shared_ptr<HostConnection> connection;
    bool tried = false;  // a process that never reached a host does not try again
};

}  // namespace

struct HostConnection::Waiter {
    std::condition_variable changed;
    bool done = false;
    std::optional<Message> reply;
};

struct HostConnection::State {
    std::mutex channel;  // one call at a time goes through the channel
    std::mutex reading;  // held while a message is taken from the socket and dispatched: arrival order
    std::mutex lock;
    std::atomic<uint64_t> nextCall{1};
    std::map<uint64_t, Waiter*> waiters;
    std::map<uint64_t, Completed> completions;
    std::map<uintptr_t, size_t> views;  // mapped at the host's request
    bool gone = false;
    bool toldGone = false;
};

std::shared_ptr<HostConnection> HostConnection::Get()
{
    auto& current = OfThisProcess<ThisProcessConnection>();
    std::lock_guard lk(current.lock);
    if (current.connection ? !current.connection->Gone() : current.tried) return current.connection;
    current.tried = true;
    const int socket = JoinHost();
    // A connection that has gone stays until a new one is made, so that the next call tries again.
    if (socket < 0) return nullptr;
    current.connection.reset(new HostConnection(socket, OfferChannel(socket)));
    std::thread([connection = current.connection] { connection->ReadLoop(); }).detach();
    return current.connection;
}

HostConnection::HostConnection(int socket, session::Channel* channel)
    : m_forkGeneration(ForkGeneration()), m_socket(socket), m_channel(channel), m_state(*new State)
{
    TrackSocket(socket);
}

HostConnection::~HostConnection()
{
    // A forked child's copy: its socket was closed at the fork, and its state may have been locked
    // by the parent's threads.
    if (Inherited()) return;
    UntrackSocket(m_socket);
    close(m_socket);
    if (m_channel) munmap(m_channel, sizeof *m_channel);
    delete &m_state;
}

bool HostConnection::Inherited() const { return m_forkGeneration != ForkGeneration(); }

bool HostConnection::Gone()
{
    if (Inherited()) return true;
    {
        std::lock_guard lk(m_state.lock);
        if (m_state.gone) return true;
    }
    // The host's end may have closed before the connection's thread has seen it.
    pollfd hangUp{m_socket, POLLRDHUP, 0};
    return poll(&hangUp, 1, 0) > 0 && (hangUp.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

std::optional<Message> HostConnection::CallRaw(MessageKind kind, const void* record, size_t recordBytes,
                                               const void* tail, size_t tailBytes, Completed completed)
{
    const uint64_t call = m_state.nextCall++;
    Waiter waiter;
    bool gone = Inherited();
    if (!gone) {
        std::lock_guard lk(m_state.lock);
        gone = m_state.gone;
        if (!gone) {
            m_state.waiters[call] = &waiter;
            if (completed) m_state.completions[call] = completed;
        }
    }
    if (gone) {
        if (completed) completed(session::kStatusInvalidHandle, 0, nullptr, 0);
        TellIfHostGone();
        return std::nullopt;
    }
    if (!session::SendMessage(m_socket, kind, call, record, recordBytes, tail, tailBytes)) {
        bool completionLeft;
        {
            std::lock_guard lk(m_state.lock);
            m_state.waiters.erase(call);
            completionLeft = m_state.completions.erase(call) > 0;
        }
        if (completionLeft) completed(session::kStatusInvalidHandle, 0, nullptr, 0);
        TellIfHostGone();
        return std::nullopt;
    }
    // Polls the socket itself for a while (the reply of a quick call comes within microseconds),
    // then leaves the reading to the connection's thread.
    const auto until = std::chrono::steady_clock::now() + session::kSpinBeforeBlocking;
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard lk(m_state.lock);
            if (waiter.done) break;
        }
        ReadOne(false);
    }
    std::optional<Message> reply;
    {
        std::unique_lock lk(m_state.lock);
        waiter.changed.wait(lk, [&] { return waiter.done; });
        reply = std::move(waiter.reply);
    }
    if (!reply) TellIfHostGone();
    return reply;
}

int32_t HostConnection::CallDeviceControl(const session::DeviceControlRecord& record, const void* in,
                                          Completed completed)
{
    if (const auto status = TryChannel(record, in, completed)) return *status;
    const auto reply =
        CallRaw(MessageKind::DeviceControl, &record, sizeof record, in, record.inLength, std::move(completed));
    return reply ? reply->Get<session::ReplyRecord>().status : session::kStatusInvalidHandle;
}

std::optional<int32_t> HostConnection::TryChannel(const session::DeviceControlRecord& record, const void* in,
                                                  const Completed& completed)
{
    if (!m_channel || Inherited() || record.inLength > session::kChannelDataBytes ||
        record.outLength > session::kChannelDataBytes)
        return std::nullopt;
    std::unique_lock busy(m_state.channel, std::try_to_lock);
    if (!busy) return std::nullopt;
    const uint64_t call = m_state.nextCall++;
    {
        // A completion after the dispatch has returned comes as a message. Once the host has gone,
        // the socket's road fails the call.
        std::lock_guard lk(m_state.lock);
        if (m_state.gone) return std::nullopt;
        m_state.completions[call] = completed;
    }
    session::Channel& channel = *m_channel;
    channel.call = call;
    channel.record = record;
    if (record.inLength) std::memcpy(channel.input, in, record.inLength);
    const StackWindow window = CallerStackWindow(__builtin_frame_address(0));
    channel.stackLow = window.low;
    channel.stackHigh = window.high;
    // The host's server of the channel may stop; the reader's thread sees the host go and closes the
    // channel, which a post from then on leaves closed.
    uint32_t turn = session::kChannelIdle;
    while (session::PassTurnFrom(channel.turn, channel.hostSleeps, turn, session::kChannelPosted)) {
        turn = session::AwaitTurnChange(channel.turn, channel.clientSleeps, session::kChannelPosted, nullptr,
                                        session::kAnswerPatience);
        if (turn != session::kChannelMemory) break;
        ServeMemoryRequest(channel, window);
    }
    if (turn != session::kChannelAnswered) {
        bool completionLeft;
        {
            std::lock_guard lk(m_state.lock);
            completionLeft = m_state.completions.erase(call) > 0;
        }
        if (completionLeft) completed(session::kStatusInvalidHandle, 0, nullptr, 0);
        TellIfHostGone();
        return session::kStatusInvalidHandle;
    }
    session::MakeDeferredWrites(channel, window.low, window.high);
    const int32_t status = channel.status;
    if (channel.completedInline) {
        {
            std::lock_guard lk(m_state.lock);
            m_state.completions.erase(call);
        }
        const uint32_t bytes = std::min<uint32_t>(channel.outputBytes, record.outLength);
        completed(channel.completionStatus, channel.information, channel.output, bytes);
    }
    channel.turn.store(session::kChannelIdle, std::memory_order_release);
    return status;
}

void HostConnection::OnMapView(const Message& message)
{
    const auto request = message.Get<session::MapViewRecord>();
    void* view = mmap(nullptr, request.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, message.descriptor.Get(),
                      static_cast<off_t>(request.offset));
    session::ViewRecord answer{0, request.bytes};
    if (view != MAP_FAILED) {
        answer.address = reinterpret_cast<uintptr_t>(view);
        std::lock_guard lk(m_state.lock);
        m_state.views[answer.address] = request.bytes;
    }
    session::Send(m_socket, MessageKind::ViewMapped, message.call, answer);
}

// Answered when the host waits for it (a call number other than 0).
void HostConnection::OnUnmapView(const Message& message)
{
    session::ViewRecord view = message.Get<session::ViewRecord>();
    {
        std::lock_guard lk(m_state.lock);
        const auto it = m_state.views.find(view.address);
        if (it != m_state.views.end() && it->second == view.bytes) {
            munmap(reinterpret_cast<void*>(view.address), view.bytes);
            m_state.views.erase(it);
        } else {
            view.address = 0;
        }
    }
    if (message.call != 0) session::Send(m_socket, MessageKind::ViewUnmapped, message.call, view);
}

void HostConnection::Dispatch(Message& message)
{
    switch (message.kind) {
    case MessageKind::Reply: {
        std::lock_guard lk(m_state.lock);
        const auto it = m_state.waiters.find(message.call);
        if (it == m_state.waiters.end()) break;
        it->second->reply = std::move(message);
        it->second->done = true;
        it->second->changed.notify_all();
        m_state.waiters.erase(it);
        break;
    }
    case MessageKind::Completed: {
        Completed completed;
        {
            std::lock_guard lk(m_state.lock);
            const auto it = m_state.completions.find(message.call);
            if (it == m_state.completions.end()) break;
            completed = std::move(it->second);
            m_state.completions.erase(it);
        }
        const auto record = message.Get<session::CompletedRecord>();
        completed(record.status, record.information, message.Tail(), message.TailBytes());
        break;
    }
    case MessageKind::MapView:
        if (message.descriptor.Get() >= 0) OnMapView(message);
        break;
    case MessageKind::UnmapView: OnUnmapView(message); break;
    case MessageKind::Notice: PrintNotice(message); break;
    default: break;  // nothing else is meant for a client
    }
}

// Every call and every pending request ends.
void HostConnection::HostGone()
{
    std::map<uint64_t, Completed> completions;
    {
        std::lock_guard lk(m_state.lock);
        m_state.gone = true;
        completions.swap(m_state.completions);
        for (auto& [call, waiter] : m_state.waiters) {
            waiter->done = true;
            waiter->changed.notify_all();
        }
        m_state.waiters.clear();
    }
    for (auto& [call, completed] : completions) completed(session::kStatusCancelled, 0, nullptr, 0);
    if (m_channel) session::PassTurn(m_channel->turn, m_channel->clientSleeps, session::kChannelClosed);
}

void HostConnection::TellIfHostGone()
{
    if (Inherited() || !Gone()) return;
    {
        std::lock_guard lk(m_state.lock);
        if (std::exchange(m_state.toldGone, true)) return;
    }
    std::fprintf(stderr, "brimlo: the session host has gone, so the boards loaded through it are not usable; "
                         "unload and load them again (GnUnloadDevice, then GnLoadDevice) to start a new host\n");
}

bool HostConnection::ReadOne(bool block)
{
    std::unique_lock reading(m_state.reading, std::defer_lock);
    if (block) reading.lock();
    else if (!reading.try_lock()) return true;
    Message message;
    switch (session::ReceiveMessage(m_socket, message, false)) {
    case session::Received::Message: Dispatch(message); return true;
    case session::Received::Nothing: return true;
    case session::Received::Closed:
    case session::Received::Malformed: break;
    }
    HostGone();
    return false;
}

void HostConnection::ReadLoop()
{
    for (;;) {
        pollfd ready{m_socket, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) break;
        if (!ReadOne(true)) return;
    }
    HostGone();
}

}  // namespace win32
