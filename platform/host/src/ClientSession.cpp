/*
 * Serves one client process connected over a socket. Serve reads messages through NextMessage and
 * Receive, runs each under the client's process id, and dispatches it through kHandlers to an On
 * handler; a handler returning false ends the session, and CloseHandles then releases what the
 * client held. Files the client opens live in m_files under numeric ids, and device-control
 * completions go back as messages through the outbox. An optional shared-memory channel has its
 * own serving thread, which can ask the client to read or write its memory in the middle of a
 * call. Mapping views are asked of the client and their answers awaited, either by the session
 * thread receiving them itself or by other threads waiting on m_viewAnswers.
 */
#include "ClientSession.h"

#include "Host.h"

#include "ntos/Machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace {

using session::Message;
using session::MessageKind;

// Checks the top two bits of an NTSTATUS-style code for error severity. For example, 0xC0000010
// gives 3 and is an error, while 0x80000005 gives 2, so a warning still returns output bytes.
bool IsError(int32_t status) { return (static_cast<uint32_t>(status) >> 30) == 3; }

// The memory's size fixed for good: a client cannot shrink it under the host's accesses.
bool SealSize(int fd)
{
    // The result of adding the seals is ignored; only what F_GET_SEALS reports counts. A file that
    // already carries both seals passes, and one that cannot take them fails.
    constexpr int kSizeSeals = F_SEAL_SHRINK | F_SEAL_GROW;
    fcntl(fd, F_ADD_SEALS, kSizeSeals);
    const int seals = fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & kSizeSeals) == kSizeSeals;
}

bool NameFits(const Message& message) { return message.TailBytes() > 0 && message.TailBytes() <= session::kMaxNameBytes; }

// Set only around the DeviceControl call in ServeChannel; read by ServingChannelOf and
// OnServingThread.
thread_local ClientSession* t_channelClient = nullptr;  // whose channel call this thread serves

// What may wait for a client that reads slowly: many completions of the largest size.
constexpr size_t kOutboxBytes = 4 * 1024 * 1024;

// Handles of one client: its files and its references to named mappings together.
constexpr size_t kMaxHandles = 1024;

}  // namespace

// Holds one entry per message kind, in the order of Messages.def, so a kind indexes it directly.
// Kinds sent only to clients get nullptr, which Serve refuses before ending the session.
const ClientSession::Handler ClientSession::kHandlers[] = {
#define TO_HOST(name, record) &ClientSession::On##name,
#define TO_CLIENT(name, record) nullptr,
#include "session/Messages.def"
#undef TO_HOST
#undef TO_CLIENT
};

std::atomic<size_t> ClientSession::s_alive{0};

ClientSession::ClientSession(Host& host, int socket, uint32_t processId)
    : m_host(host), m_socket(socket), m_processId(processId), m_outbox(socket, kOutboxBytes)
{
    ++s_alive;
}

ClientSession::~ClientSession()
{
    if (m_channel) munmap(m_channel, sizeof *m_channel);
    close(m_socket);
    --s_alive;
}

size_t ClientSession::ViewRecords()
{
    std::lock_guard lk(m_lock);
    return m_viewAnswers.size() + m_abandoned.size();
}

bool ClientSession::HungUp() const
{
    pollfd p{m_socket, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void ClientSession::Serve()
{
    // Recorded so the view code can tell whether it runs on the thread that receives this client's
    // messages.
    m_thread = std::this_thread::get_id();
    while (auto message = NextMessage()) {
        // Each call runs in the client's process; SetThreadProcess also forgets the last call's probes.
        ntos::SetThreadProcess(m_processId);
        const Handler handler = kHandlers[static_cast<size_t>(message->kind)];
        if (!handler) {
            Refuse(*message, "a message meant for clients");
            break;
        }
        // A false result ends the loop, and the client loses every handle below.
        if (!(this->*handler)(*message)) break;
    }
    CloseHandles();
    ntos::SetThreadProcess(0);
}

std::optional<Message> ClientSession::NextMessage()
{
    // Messages set aside while the session thread waited for a view answer are handled first, in
    // arrival order. After m_closed is set, only these are drained.
    if (!m_deferred.empty()) {
        Message message = std::move(m_deferred.front());
        m_deferred.pop_front();
        return message;
    }
    if (m_closed) return std::nullopt;
    Message message;
    switch (Receive(message)) {
    case session::Received::Message: return message;
    case session::Received::Nothing: break;
    case session::Received::Malformed:
        std::fprintf(stderr, "brimlo-host: client %u sent a malformed message\n", m_processId);
        break;
    case session::Received::Closed: break;
    }
    // Taken under m_lock because ExpectView reads m_closed from other threads.
    std::lock_guard lk(m_lock);
    m_closed = true;
    return std::nullopt;
}

session::Received ClientSession::Receive(Message& message, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    using std::chrono::steady_clock;
    const auto spinUntil = steady_clock::now() + session::kSpinBeforeBlocking;
    for (;;) {
        // Each round first flushes queued replies, so the client's answers keep flowing while this
        // thread waits to receive.
        if (!m_outbox.Flush()) return session::Received::Closed;
        const session::Received received = session::ReceiveMessage(m_socket, message, false);
        if (received != session::Received::Nothing) return received;
        const auto now = steady_clock::now();
        if (deadline && now >= *deadline) return session::Received::Nothing;
        // Spins briefly before blocking in poll, trading CPU for latency on quick exchanges.
        if (now < spinUntil) continue;
        const int timeout =
            deadline ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count()) : -1;
        const short out = m_outbox.Pending() ? POLLOUT : 0;
        // POLLOUT is asked only while output is pending, so a socket that becomes writable wakes
        // the loop to flush. The outbox's signal wakes it when another thread posts.
        pollfd fds[2] = {{m_socket, static_cast<short>(POLLIN | out), 0}, {m_outbox.Signal(), POLLIN, 0}};
        if (poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) m_outbox.Clear();
    }
}

void ClientSession::Disconnect(const char* why)
{
    // Only the first call logs and shuts down; the session thread sees the shutdown as a closed
    // socket on its next receive.
    if (m_disconnected.exchange(true)) return;
    std::fprintf(stderr, "brimlo-host: client %u disconnected (%s)\n", m_processId, why);
    shutdown(m_socket, SHUT_RDWR);
}

void ClientSession::Refuse(const Message& message, const char* why)
{
    // Only logs; the caller returns false to end the session.
    std::fprintf(stderr, "brimlo-host: client %u refused (%s: %s)\n", m_processId,
                 session::kKinds[static_cast<size_t>(message.kind)].name, why);
}

bool ClientSession::AtHandleLimit()
{
    size_t files;
    {
        std::lock_guard lk(m_lock);
        files = m_files.size();
    }
    // Files and mapping references share one limit. The file count is read under m_lock, but the
    // two counts are not taken together atomically.
    return files + m_host.Mappings().HeldBy(this) >= kMaxHandles;
}

// The connection ends for the kernel as a process's exit would: cleanup and close of every file it
// had open, and its references to named objects.
void ClientSession::CloseHandles()
{
    // Shuts the socket before anything else. Setting m_closed makes ExpectView refuse new views,
    // and giving every unanswered view the address 0 wakes its waiter in AwaitView with no view.
    shutdown(m_socket, SHUT_RDWR);
    {
        std::lock_guard lk(m_lock);
        m_closed = true;
        for (auto& [callback, answer] : m_viewAnswers)
            if (!answer) answer = 0;
        m_viewAnswered.notify_all();
    }
    m_outbox.Close();
    // The channel thread is stopped before files close, so no channel call is still using them.
    StopChannel();
    ntos::SetThreadProcess(m_processId);
    // The map is swapped out under the lock and closed outside it, so drivers' cleanup runs
    // without m_lock held.
    std::map<uint64_t, ntos::user::FileRef> files;
    {
        std::lock_guard lk(m_lock);
        files.swap(m_files);
    }
    for (const auto& [id, file] : files) ntos::user::Close(file);
    m_host.Mappings().ReleaseAll(this);
    // Nobody reads the kernel's debugger output here (BRIMLO_KERNEL_DEBUG echoes it to the host's
    // log): what the client's calls printed goes with the client.
    ntos::TakeDebugPrints();
}

bool ClientSession::Reply(uint64_t call, const session::ReplyRecord& record, const void* tail, size_t tailBytes, int fd)
{
    Post(MessageKind::Reply, call, record, tail, tailBytes, fd);
    // Post's result is deliberately ignored, so a reply never ends the session itself.
    return true;  // a client that went, or was disconnected, is seen by the next receive
}

bool ClientSession::ReplyMapping(uint64_t call, uint32_t error, uint64_t object, uint64_t size, int fd)
{
    // The mapping error takes the status field; object and size fill the record's last two fields.
    return Reply(call, session::ReplyRecord{static_cast<int32_t>(error), 0, object, size}, nullptr, 0, fd);
}

bool ClientSession::OnEnumerate(const Message& message)
{
    if (message.TailBytes() != 0) {
        Refuse(message, "a tail");
        return false;
    }
    const auto record = message.Get<session::EnumerateRecord>();
    ntos::user::Guid guid{record.data1, record.data2, record.data3, {}};
    std::copy(std::begin(record.data4), std::end(record.data4), guid.data4);
    for (const std::string& notice : m_host.DescriptionNotices())
        Post(MessageKind::Notice, message.call, session::NoRecord{}, notice.data(), notice.size());
    std::string paths;
    for (const std::string& path : ntos::user::EnumerateInterfaces(guid)) {
        // Paths are joined with NUL separators and cut at a whole path so the reply fits one
        // payload. For example, with 10 bytes of room left, a 10-byte path needs 11 and stops the
        // list.
        if (paths.size() + path.size() + 1 > session::kMaxPayloadBytes - sizeof(session::ReplyRecord)) break;
        paths.append(path).push_back('\0');
    }
    return Reply(message.call, {}, paths.data(), paths.size());
}

bool ClientSession::OnAttach(const Message& message)
{
    if (message.TailBytes() > session::kMaxFilePathBytes) {
        Refuse(message, "a machine description's path of too many bytes");
        return false;
    }
    const std::string notice = m_host.MachineNotice(message.TailText());
    if (!notice.empty())
        Post(MessageKind::Notice, message.call, session::NoRecord{}, notice.data(), notice.size());
    return Reply(message.call, {});
}

bool ClientSession::OnOpen(const Message& message)
{
    if (!NameFits(message)) {
        Refuse(message, "a path of no or too many bytes");
        return false;
    }
    // At the limit the open fails with a status reply instead of a refusal, so the session goes
    // on.
    if (AtHandleLimit()) return Reply(message.call, {session::kStatusInsufficientResources, 0, 0, 0});
    ntos::user::FileRef file = nullptr;
    const int32_t status = ntos::user::Open(message.TailText(), &file);
    session::ReplyRecord reply{status, 0, 0, 0};
    if (status >= 0) {
        std::lock_guard lk(m_lock);
        // Ids grow by one per successful open; a failed open takes none.
        reply.value = m_nextFile++;
        m_files[reply.value] = file;
    }
    return Reply(message.call, reply);
}

bool ClientSession::OnClose(const Message& message)
{
    if (message.TailBytes() != 0) {
        Refuse(message, "a tail");
        return false;
    }
    ntos::user::FileRef file = nullptr;
    {
        std::lock_guard lk(m_lock);
        const auto it = m_files.find(message.Get<session::FileRecord>().file);
        if (it == m_files.end()) return Reply(message.call, {session::kStatusInvalidHandle, 0, 0, 0});
        file = it->second;
        // The entry is removed under the lock, but the file is closed only after the lock is
        // released.
        m_files.erase(it);
    }
    ntos::user::Close(file);
    return Reply(message.call, {});
}

bool ClientSession::OnDeviceControl(const Message& message)
{
    const auto record = message.Get<session::DeviceControlRecord>();
    // The input must be exactly the tail. The output is capped so a Completed record with all its
    // bytes still fits one payload.
    if (message.TailBytes() != record.inLength ||
        record.outLength > session::kMaxPayloadBytes - sizeof(session::CompletedRecord)) {
        Refuse(message, "buffer lengths that do not match");
        return false;
    }
    const uint64_t call = message.call;
    auto self = shared_from_this();
    // The output lives until the completion has been sent, which may be after this returns.
    auto output = std::make_shared<std::vector<unsigned char>>(record.outLength);
    auto done = [self, output, call](int32_t status, uint64_t information) {
        // At most outLength bytes go back, and none on error. For example, information 300 with a
        // 256-byte output sends 256.
        const size_t bytes = IsError(status) ? 0 : std::min<uint64_t>(information, output->size());
        self->Post(MessageKind::Completed, call, session::CompletedRecord{status, 0, information}, output->data(),
                   bytes);
    };
    const int32_t status = DeviceControl(record, message.Tail(), output->data(), done);
    // The reply carries the dispatch status; the completion arrives as its own Completed message,
    // possibly later.
    return Reply(call, {status, 0, 0, 0});
}

int32_t ClientSession::DeviceControl(const session::DeviceControlRecord& record, const void* input,
                                     unsigned char* output, ntos::user::Completion done)
{
    ntos::user::FileRef file = nullptr;
    {
        std::lock_guard lk(m_lock);
        const auto it = m_files.find(record.file);
        if (it != m_files.end()) file = it->second;
    }
    if (!file) {
        // An unknown file still gets a completion, so the client sees the same failure both as a
        // status and as a Completed message.
        done(session::kStatusInvalidHandle, 0);
        return session::kStatusInvalidHandle;
    }
    return ntos::user::DeviceControl(file, record.code, input, record.inLength, output, record.outLength,
                                     std::move(done));
}

bool ClientSession::OnChannel(const Message& message)
{
    struct stat st{};
    const int fd = message.descriptor.Get();
    // Only one channel is allowed per session. Its memory must be sealed against size changes and
    // hold a whole Channel, so the mapping cannot shrink while the host uses it.
    if (m_channel || message.TailBytes() != 0 || fd < 0 || !SealSize(fd) || fstat(fd, &st) != 0 ||
        static_cast<size_t>(st.st_size) < sizeof(session::Channel)) {
        Refuse(message, "a second channel, or one without memory of a size it cannot change");
        return false;
    }
    void* channel = mmap(nullptr, sizeof(session::Channel), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (channel == MAP_FAILED) {
        Refuse(message, "a channel that cannot be mapped");
        return false;
    }
    m_channel = static_cast<session::Channel*>(channel);
    m_channelServer = std::thread([this] { ServeChannel(); });
    return true;
}

// The channel's calls, one at a time. What the client wrote is copied before it is used: the
// client may change the shared page at any moment.
void ClientSession::ServeChannel()
{
    session::Channel& channel = *m_channel;
    auto self = shared_from_this();
    std::vector<unsigned char> input(session::kChannelDataBytes);
    for (;;) {
        // The acquire load pairs with the client's posting of a call, so the record and input
        // written before it are visible here.
        const uint32_t turn = channel.turn.load(std::memory_order_acquire);
        // Checked every round, so StopChannel's turn change ends the loop.
        if (m_stopping.load()) break;
        if (turn != session::kChannelPosted) {
            session::AwaitTurnChange(channel.turn, channel.hostSleeps, turn, &m_stopping);
            continue;
        }
        ntos::SetThreadProcess(m_processId);
        const uint64_t call = channel.call;
        // The call id and record are copied once; later checks and uses see these copies, not the
        // shared page.
        const session::DeviceControlRecord record = channel.record;
        // Lengths beyond the channel's data area are answered at once as invalid, without a
        // dispatch.
        if (record.inLength > session::kChannelDataBytes || record.outLength > session::kChannelDataBytes) {
            channel.status = session::kStatusInvalidParameter;
            channel.completedInline = 1;
            channel.completionStatus = session::kStatusInvalidParameter;
            channel.information = 0;
            channel.outputBytes = 0;
            session::PassTurn(channel.turn, channel.clientSleeps, session::kChannelAnswered);
            continue;
        }
        std::memcpy(input.data(), channel.input, record.inLength);
        // The client's stack bounds let AskChannel answer probes without a round trip.
        m_stackLow = channel.stackLow;
        m_stackHigh = channel.stackHigh;
        channel.deferredBytes = 0;
        // A completion before the dispatch returns goes with the answer; a later one as a message.
        struct Completion {
            std::mutex lock;
            bool answered = false;
            bool completed = false;
            int32_t status = 0;
            uint64_t information = 0;
        };
        auto completion = std::make_shared<Completion>();
        auto output = std::make_shared<std::vector<unsigned char>>(record.outLength);
        // Before the dispatch returns, done only records its result for the inline answer. After
        // answered is set, it posts a Completed message instead.
        auto done = [self, output, call, completion](int32_t status, uint64_t information) {
            {
                std::lock_guard lk(completion->lock);
                if (!completion->answered) {
                    completion->completed = true;
                    completion->status = status;
                    completion->information = information;
                    return;
                }
            }
            const size_t bytes = IsError(status) ? 0 : std::min<uint64_t>(information, output->size());
            self->Post(MessageKind::Completed, call, session::CompletedRecord{status, 0, information},
                       output->data(), bytes);
        };
        t_channelClient = this;
        const int32_t status = DeviceControl(record, input.data(), output->data(), done);
        t_channelClient = nullptr;
        // Held while answered is set and the answer is written, so a completion racing the return
        // is delivered exactly once: either inline or as a message.
        std::lock_guard lk(completion->lock);
        completion->answered = true;
        channel.status = status;
        channel.completedInline = completion->completed;
        channel.completionStatus = completion->status;
        channel.information = completion->information;
        // Output goes inline only for a completion that came before the return and is not an
        // error, capped at outLength.
        channel.outputBytes = completion->completed && !IsError(completion->status)
                                  ? static_cast<uint32_t>(std::min<uint64_t>(completion->information, output->size()))
                                  : 0;
        if (channel.outputBytes > 0) std::memcpy(channel.output, output->data(), channel.outputBytes);
        session::PassTurn(channel.turn, channel.clientSleeps, session::kChannelAnswered);
    }
    ntos::SetThreadProcess(0);
}

ClientSession* ClientSession::ServingChannelOf(uint32_t processId)
{
    ClientSession* client = t_channelClient;
    // Non-null only while this thread is inside a channel call of that same process.
    return client && client->m_processId == processId ? client : nullptr;
}

bool ClientSession::AskChannel(session::ChannelMemoryOp op, uintptr_t address, size_t bytes, void* data)
{
    using session::ChannelMemoryOp;
    session::Channel& channel = *m_channel;
    // Written as bytes <= high - address so that address + bytes cannot overflow.
    const bool inStack = address >= m_stackLow && address <= m_stackHigh && bytes <= m_stackHigh - address;
    if (op == ChannelMemoryOp::ProbeRead || op == ChannelMemoryOp::ProbeWrite)
        return inStack || AskChannelOnce(op, address, bytes);
    // When DeferWrite takes a write into the stack, no round trip is made for it.
    if (op == ChannelMemoryOp::Write && inStack && session::DeferWrite(channel, address, data, bytes)) return true;
    // A copy goes a page of the channel at a time.
    auto* at = static_cast<unsigned char*>(data);
    // Copies one channel page per round trip; 2.5 pages take three. A failed chunk returns false,
    // and the chunks before it stay done.
    for (size_t done = 0; done < bytes;) {
        const size_t chunk = std::min(bytes - done, session::kChannelDataBytes);
        if (op == ChannelMemoryOp::Write) std::memcpy(channel.memory, at + done, chunk);
        if (!AskChannelOnce(op, address + done, chunk)) return false;
        if (op == ChannelMemoryOp::Read) std::memcpy(at + done, channel.memory, chunk);
        done += chunk;
    }
    return true;
}

bool ClientSession::AskChannelOnce(session::ChannelMemoryOp op, uintptr_t address, size_t bytes)
{
    session::Channel& channel = *m_channel;
    channel.memoryOp = op;
    channel.memoryAddress = address;
    channel.memoryBytes = bytes;
    channel.memoryDone = 0;
    // Hands the turn to the client and wakes it; the wait below also ends if m_stopping is set.
    session::PassTurn(channel.turn, channel.clientSleeps, session::kChannelMemory);
    // The client answers by posting the call again; anything else, or its going, is a failure.
    return session::AwaitTurnChange(channel.turn, channel.hostSleeps, session::kChannelMemory, &m_stopping) ==
               session::kChannelPosted &&
           channel.memoryDone == 1;
}

void ClientSession::StopChannel()
{
    if (!m_channelServer.joinable()) return;
    m_stopping = true;
    // Wakes this session's channel thread, which sleeps on hostSleeps, so AwaitTurnChange returns
    // and the loop sees m_stopping.
    session::PassTurn(m_channel->turn, m_channel->hostSleeps, session::kChannelClosed);
    m_channelServer.join();
}

bool ClientSession::OnCreateMapping(const Message& message)
{
    if (!NameFits(message)) {
        Refuse(message, "a name of no or too many bytes");
        return false;
    }
    if (AtHandleLimit()) return ReplyMapping(message.call, NamedMappings::kErrorNoSystemResources, 0, 0, -1);
    // Mappings held by clients that have ended are released before a new name is created or looked
    // up.
    m_host.ReleaseMappingsOfEndedClients();
    const auto result =
        m_host.Mappings().Create(this, message.TailText(), message.Get<session::CreateMappingRecord>().size);
    return ReplyMapping(message.call, result.error, result.object, result.size, result.fd);
}

bool ClientSession::OnOpenMapping(const Message& message)
{
    if (!NameFits(message)) {
        Refuse(message, "a name of no or too many bytes");
        return false;
    }
    if (AtHandleLimit()) return ReplyMapping(message.call, NamedMappings::kErrorNoSystemResources, 0, 0, -1);
    m_host.ReleaseMappingsOfEndedClients();
    const auto result = m_host.Mappings().Open(this, message.TailText());
    return ReplyMapping(message.call, result.error, result.object, result.size, result.fd);
}

bool ClientSession::OnReleaseMapping(const Message& message)
{
    if (message.TailBytes() != 0) {
        Refuse(message, "a tail");
        return false;
    }
    m_host.Mappings().Release(this, message.Get<session::ObjectRecord>().object);
    return Reply(message.call, {});
}

bool ClientSession::OnCensus(const Message& message)
{
    if (message.TailBytes() != 0) {
        Refuse(message, "a tail");
        return false;
    }
    const session::CensusRecord census = m_host.Census();
    return Reply(message.call, {}, &census, sizeof census);
}

bool ClientSession::OnViewMapped(const Message& message) { return TakeViewAnswer(message, true); }

bool ClientSession::OnViewUnmapped(const Message& message) { return TakeViewAnswer(message, false); }

bool ClientSession::TakeViewAnswer(const Message& message, bool mapped)
{
    const auto view = message.Get<session::ViewRecord>();
    bool late;
    {
        std::lock_guard lk(m_lock);
        // An answer without a tail to an abandoned call is late. It is taken once: erasing it
        // means a repeat is checked as a fresh answer.
        late = message.TailBytes() == 0 && m_abandoned.erase(message.call) > 0;
        if (!late) {
            const auto it = m_viewAnswers.find(message.call);
            // An answer to no pending request, a second answer, or one with a tail ends the
            // session.
            if (it == m_viewAnswers.end() || it->second || message.TailBytes() != 0) {
                Refuse(message, "no view was asked for");
                return false;
            }
            it->second = view.address;
            m_viewAnswered.notify_all();
        }
    }
    // Too late for its call, which failed: a view made meanwhile goes again.
    if (late && mapped && view.address) Post(MessageKind::UnmapView, 0, view);
    return true;
}

bool ClientSession::OnServingThread() const
{
    return std::this_thread::get_id() == m_thread || t_channelClient == this;
}

uint64_t ClientSession::ExpectView()
{
    // An id of 0 is reserved to mean that no view could be asked.
    const uint64_t callback = m_nextCallback++;
    std::lock_guard lk(m_lock);
    if (m_closed) return 0;
    // Only other threads need an entry; the session thread receives its answer directly.
    if (std::this_thread::get_id() != m_thread) m_viewAnswers[callback] = std::nullopt;
    return callback;
}

uintptr_t ClientSession::AwaitView(uint64_t callback, bool sent)
{
    const auto deadline = std::chrono::steady_clock::now() + kViewPatience;
    std::optional<uintptr_t> address;
    if (std::this_thread::get_id() == m_thread) {
        if (sent) address = AwaitViewFromSessionThread(callback, deadline);
        // An unsent request returns 0 and is not abandoned, since no answer will come.
        if (!sent || address) return address.value_or(0);
    } else {
        // The session's thread receives the answer for the others.
        std::unique_lock lk(m_lock);
        if (sent && m_viewAnswered.wait_until(lk, deadline, [&] { return m_viewAnswers[callback].has_value(); }))
            address = m_viewAnswers[callback];
        // The entry goes whether or not an answer came, so an address that arrives later is
        // handled as late.
        m_viewAnswers.erase(callback);
        if (!sent || address) return address.value_or(0);
    }
    std::lock_guard lk(m_lock);
    // A timed-out request is remembered, so its late answer is accepted and a view it made is
    // unmapped.
    m_abandoned.insert(callback);
    return 0;
}

uintptr_t ClientSession::MapView(int memfd, off_t offset, size_t bytes)
{
    const uint64_t callback = ExpectView();
    if (!callback) return 0;
    const bool sent =
        Post(MessageKind::MapView, callback, session::MapViewRecord{static_cast<uint64_t>(offset), bytes}, nullptr, 0,
             memfd);
    return AwaitView(callback, sent);
}

std::optional<uintptr_t> ClientSession::AwaitViewFromSessionThread(uint64_t callback,
                                                                   std::chrono::steady_clock::time_point deadline)
{
    // The client's other threads may call meanwhile: their calls wait their turn.
    for (;;) {
        Message message;
        const session::Received received = Receive(message, deadline);
        // Nothing here means the deadline passed, which the caller treats as abandoning the
        // request.
        if (received == session::Received::Nothing) return std::nullopt;
        if (received != session::Received::Message) {
            std::lock_guard lk(m_lock);
            m_closed = true;
            // A closed or malformed connection gives 0 as a value, so the request is not
            // abandoned.
            return 0;
        }
        const bool answer = message.kind == MessageKind::ViewMapped || message.kind == MessageKind::ViewUnmapped;
        if (answer && message.call == callback)
            return message.TailBytes() == 0 ? message.Get<session::ViewRecord>().address : 0;
        // Anything else is kept for NextMessage, preserving the client's order.
        m_deferred.push_back(std::move(message));
    }
}

// A view of the process whose call this thread serves goes before that call returns; one of another
// process (the driver attached to it) goes when that process gets to it.
void ClientSession::UnmapView(uintptr_t base, size_t bytes)
{
    const session::ViewRecord view{base, bytes};
    if (!OnServingThread()) {
        Post(MessageKind::UnmapView, 0, view);
        return;
    }
    // On the serving thread the view is gone before the call returns; once closed, ExpectView
    // gives 0 and nothing is sent.
    if (const uint64_t callback = ExpectView()) AwaitView(callback, Post(MessageKind::UnmapView, callback, view));
}

}  // namespace host
