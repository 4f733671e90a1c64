// The session host against malformed and hostile messages: each is refused by dropping the
// connection that sent it, while a well-behaved client on the same host keeps being served.
#include <gtest/gtest.h>

#include <windows.h>

#include "Envelope.h"
#include "InterfaceGuid.h"
#include "Requests.h"
#include "session/Channel.h"
#include "session/Endpoint.h"
#include "session/Wire.h"

#include <cerrno>
#include <dirent.h>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using session::MessageKind;

// What takes milliseconds on an idle machine may take this long on a busy one.
constexpr auto kPatience = 60s;

constexpr int32_t kStatusAccessViolation = static_cast<int32_t>(0xC0000005);
constexpr uint32_t kErrorAlreadyExists = 183;

std::vector<unsigned char> Bytes(uint32_t kind, uint32_t declared, uint64_t call, const std::vector<unsigned char>& payload)
{
    const session::MessageHeader header{kind, declared, call};
    std::vector<unsigned char> bytes(sizeof header + payload.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    if (!payload.empty()) std::memcpy(bytes.data() + sizeof header, payload.data(), payload.size());
    return bytes;
}

template <class Record>
std::vector<unsigned char> Payload(const Record& record, const std::string& tail = {})
{
    const std::string bytes = std::string(reinterpret_cast<const char*>(&record), sizeof record) + tail;
    return {bytes.begin(), bytes.end()};
}

std::vector<unsigned char> Message(MessageKind kind, const std::vector<unsigned char>& payload)
{
    return Bytes(static_cast<uint32_t>(kind), static_cast<uint32_t>(payload.size()), 1, payload);
}

class HostMessages : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_directory = std::string(getenv("BRIMLO_ROOT")) + "/host-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mkdir(getenv("BRIMLO_ROOT"), 0700);
        ASSERT_TRUE(mkdir(m_directory.c_str(), 0700) == 0 || errno == EEXIST);
        m_host = fork();
        if (m_host == 0) {
            // Started with less than it may have, as from a shell that lowered its limit.
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max / 2;
            setrlimit(RLIMIT_NOFILE, &limit);
            execl(BRIMLO_HOST, BRIMLO_HOST, m_directory.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while ((m_bystander = session::ConnectEndpoint(m_directory)) < 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        ASSERT_GE(m_bystander, 0) << "the host does not listen";
    }

    // The host leaves after its last client and ends well: nothing it was sent brought it down.
    void TearDown() override
    {
        if (m_bystander >= 0) close(m_bystander);
        if (m_host == 0) return;  // a test saw it end
        int status = 0;
        ASSERT_EQ(waitpid(m_host, &status, 0), m_host);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "host status " << status;
    }

    // The host has ended well within the patience; one that has not is killed.
    void ExpectHostEndsWithin(std::chrono::seconds patience)
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        int status = 0;
        pid_t ended;
        while ((ended = waitpid(m_host, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        if (ended == 0) {
            kill(m_host, SIGKILL);
            waitpid(m_host, &status, 0);
        }
        m_host = 0;
        EXPECT_NE(ended, 0) << "the host is still there after " << patience.count() << " s";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "host status " << status;
    }

    int Connect() const { return session::ConnectEndpoint(m_directory); }

    // True when the host dropped the connection after the bytes (and sent nothing before).
    static bool Refused(int socket, const std::vector<unsigned char>& bytes, int fds = 0)
    {
        msghdr msg{};
        iovec io{const_cast<unsigned char*>(bytes.data()), bytes.size()};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
        int descriptors[2] = {dup(0), dup(0)};
        if (fds) {
            msg.msg_control = control;
            msg.msg_controllen = CMSG_SPACE(fds * sizeof(int));
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(fds * sizeof(int));
            std::memcpy(CMSG_DATA(c), descriptors, fds * sizeof(int));
        }
        const bool sent = sendmsg(socket, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
        close(descriptors[0]);
        close(descriptors[1]);
        session::Message reply;
        return sent && session::ReceiveMessage(socket, reply) == session::Received::Closed;
    }

    // The bystander is still served: a mapping made, found again and released.
    void ExpectBystanderServed()
    {
        const std::string name = "bystander";
        ASSERT_TRUE(session::Send(m_bystander, MessageKind::CreateMapping, 7, session::CreateMappingRecord{4096},
                                  name.data(), name.size()));
        session::Message reply;
        ASSERT_EQ(session::ReceiveMessage(m_bystander, reply), session::Received::Message);
        EXPECT_EQ(reply.kind, MessageKind::Reply);
        EXPECT_EQ(reply.call, 7u);
        EXPECT_GE(reply.descriptor.Get(), 0);
        const auto object = reply.Get<session::ReplyRecord>().value;
        ASSERT_TRUE(session::Send(m_bystander, MessageKind::ReleaseMapping, 8, session::ObjectRecord{object}));
        ASSERT_EQ(session::ReceiveMessage(m_bystander, reply), session::Received::Message);
        EXPECT_EQ(reply.call, 8u);
    }

    std::string m_directory;
    pid_t m_host = 0;
    int m_bystander = -1;
};

TEST_F(HostMessages, RefusesEachMalformedMessageByDroppingItsSender)
{
    const std::string longName(session::kMaxNameBytes + 1, 'n');
    const session::DeviceControlRecord control{1, 0x222000, 8, 8, 0};
    const session::DeviceControlRecord hugeOutput{1, 0x222000, 0, 1u << 31, 0};
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        int fds;
    } cases[] = {
        {"shorter than a header", {1, 2, 3}, 0},
        {"a declared size that is not what came", Bytes(0, 40, 1, std::vector<unsigned char>(16)), 0},
        {"an unknown kind", Bytes(999, 0, 1, {}), 0},
        {"a kind meant for clients", Message(MessageKind::Reply, Payload(session::ReplyRecord{})), 0},
        {"a record cut short", Message(MessageKind::DeviceControl, std::vector<unsigned char>(8)), 0},
        {"an input that is not the length given", Message(MessageKind::DeviceControl, Payload(control, "abc")), 0},
        {"an output beyond a message", Message(MessageKind::DeviceControl, Payload(hugeOutput)), 0},
        {"an empty path", Message(MessageKind::Open, {}), 0},
        {"a path beyond the limit", Message(MessageKind::Open, {longName.begin(), longName.end()}), 0},
        {"a name beyond the limit", Message(MessageKind::OpenMapping, {longName.begin(), longName.end()}), 0},
        {"a tail where none belongs", Message(MessageKind::Close, Payload(session::FileRecord{1}, "x")), 0},
        {"a view answer nobody asked for", Message(MessageKind::ViewMapped, Payload(session::ViewRecord{})), 0},
        {"two descriptors", Message(MessageKind::Enumerate, Payload(session::EnumerateRecord{})), 2},
        {"a channel without its memory", Message(MessageKind::Channel, {}), 1},
    };
    for (const auto& c : cases) {
        const int socket = Connect();
        ASSERT_GE(socket, 0) << c.what;
        EXPECT_TRUE(Refused(socket, c.bytes, c.fds)) << c.what;
        close(socket);
    }
    ExpectBystanderServed();
}

TEST_F(HostMessages, AClientReachesOnlyWhatItOpenedItself)
{
    const int owner = Connect();
    const int other = Connect();
    const std::string name = "owned";
    ASSERT_TRUE(session::Send(owner, MessageKind::CreateMapping, 1, session::CreateMappingRecord{4096}, name.data(),
                              name.size()));
    session::Message reply;
    ASSERT_EQ(session::ReceiveMessage(owner, reply), session::Received::Message);
    const uint64_t object = reply.Get<session::ReplyRecord>().value;
    // Another client's release of the owner's reference changes nothing; nor does its use of a
    // file number it never opened.
    ASSERT_TRUE(session::Send(other, MessageKind::ReleaseMapping, 2, session::ObjectRecord{object}));
    ASSERT_EQ(session::ReceiveMessage(other, reply), session::Received::Message);
    ASSERT_TRUE(session::Send(other, MessageKind::Close, 3, session::FileRecord{1}));
    ASSERT_EQ(session::ReceiveMessage(other, reply), session::Received::Message);
    EXPECT_EQ(reply.Get<session::ReplyRecord>().status, session::kStatusInvalidHandle);
    ASSERT_TRUE(session::Send(other, MessageKind::CreateMapping, 4, session::CreateMappingRecord{4096}, name.data(),
                              name.size()));
    ASSERT_EQ(session::ReceiveMessage(other, reply), session::Received::Message);
    EXPECT_EQ(static_cast<uint32_t>(reply.Get<session::ReplyRecord>().status), kErrorAlreadyExists);
    close(owner);
    close(other);
}

// The channel's turn once it is no longer from, polled (a host that died wakes nobody); from when
// the patience ran out.
uint32_t AwaitTurnChange(const session::Channel& channel, uint32_t from, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    uint32_t turn;
    while ((turn = channel.turn.load()) == from && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    return turn;
}

// A client's shared page, handed to the host; memory: its memfd, else closed.
session::Channel* OfferChannel(int client, int* memory = nullptr)
{
    const int fd = memfd_create("channel", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, sizeof(session::Channel)) != 0) return nullptr;
    void* page = mmap(nullptr, sizeof(session::Channel), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const bool sent = page != MAP_FAILED && session::Send(client, MessageKind::Channel, 0, session::NoRecord{},
                                                           nullptr, 0, fd);
    if (memory) *memory = fd;
    else close(fd);
    return sent ? static_cast<session::Channel*>(page) : nullptr;
}

TEST_F(HostMessages, AnswersWhatAClientWritesInItsChannelAndStillLetsItGo)
{
    const int client = Connect();
    session::Channel* channel = OfferChannel(client);
    ASSERT_NE(channel, nullptr);
    const struct {
        const char* what;
        session::DeviceControlRecord record;
        int32_t status;
    } cases[] = {
        {"lengths beyond the page", {1, 0x222000, 1u << 20, 1u << 20, 0}, session::kStatusInvalidParameter},
        {"an output beyond the page", {1, 0x222000, 4, session::kChannelDataBytes + 1, 0},
         session::kStatusInvalidParameter},
        {"a file never opened", {99, 0x222000, 4, 4, 0}, session::kStatusInvalidHandle},
        {"no output buffer", {99, 0x222000, 4, 0, 0}, session::kStatusInvalidHandle},
    };
    for (const auto& c : cases) {
        channel->record = c.record;
        session::PassTurn(channel->turn, channel->hostSleeps, session::kChannelPosted);
        EXPECT_EQ(AwaitTurnChange(*channel, session::kChannelPosted, kPatience), session::kChannelAnswered) << c.what;
        EXPECT_EQ(channel->status, c.status) << c.what;
        EXPECT_EQ(channel->completedInline, 1u) << c.what;
        channel->turn.store(session::kChannelIdle);
    }
    // Left in a state the host never sets itself: the host still closes the client when it goes.
    channel->turn.store(session::kChannelClosed);
    close(client);
    munmap(channel, sizeof(session::Channel));
}

// The first board's device opened through the host: its file number, 0 when there is none.
uint64_t OpenFirstBoard(int client)
{
    session::EnumerateRecord guid{GUID_KAVRIN_INTERFACE.Data1, GUID_KAVRIN_INTERFACE.Data2,
                                  GUID_KAVRIN_INTERFACE.Data3, {}};
    std::memcpy(guid.data4, GUID_KAVRIN_INTERFACE.Data4, sizeof guid.data4);
    session::Message reply;
    if (!session::Send(client, MessageKind::Enumerate, 1, guid) ||
        session::ReceiveMessage(client, reply) != session::Received::Message || reply.TailBytes() == 0)
        return 0;
    const std::string path = reply.TailText().c_str();
    if (!session::Send(client, MessageKind::Open, 2, session::NoRecord{}, path.data(), path.size()) ||
        session::ReceiveMessage(client, reply) != session::Received::Message)
        return 0;
    return reply.Get<session::ReplyRecord>().status == 0 ? reply.Get<session::ReplyRecord>().value : 0;
}

// The next message within the patience; nothing when none came (or the connection ended).
std::optional<session::Message> Await(int client, std::chrono::milliseconds patience)
{
    pollfd ready{client, POLLIN, 0};
    session::Message message;
    if (poll(&ready, 1, static_cast<int>(patience.count())) != 1 ||
        session::ReceiveMessage(client, message) != session::Received::Message)
        return std::nullopt;
    return message;
}

// A question about axis 0 the board's DSP answers later: the machine's DPC completes it.
std::vector<unsigned char> AskControlMode(uint64_t file, uint64_t call, uint32_t outLength)
{
    TGenericRequest request{};
    request.Slot[0] = DF_GN_GET_POSITION_TORQUE_MODE;
    const session::DeviceControlRecord record{file, IOCTL_KAVRIN, sizeof request, outLength, 0};
    const std::string input(reinterpret_cast<const char*>(&request), sizeof request);
    return Bytes(static_cast<uint32_t>(MessageKind::DeviceControl), sizeof record + sizeof request, call,
                 Payload(record, input));
}

// One device call answered, reply and completion, within the patience.
bool DeviceCallAnswered(int client, uint64_t file, std::chrono::milliseconds patience)
{
    const auto bytes = AskControlMode(file, 100, sizeof(LONG));
    if (send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) return false;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    bool replied = false;
    bool completed = false;
    while (!(replied && completed)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto message = Await(client, std::max(left, 0ms));
        if (!message || message->call != 100) return false;
        replied = replied || message->kind == MessageKind::Reply;
        completed = completed || message->kind == MessageKind::Completed;
    }
    return true;
}

// The host ends the connection within the patience, seen without reading what it sent before.
bool DroppedWithin(int client, std::chrono::milliseconds patience)
{
    pollfd hangUp{client, POLLRDHUP, 0};
    return poll(&hangUp, 1, static_cast<int>(patience.count())) == 1 && (hangUp.revents & (POLLRDHUP | POLLHUP));
}

TEST_F(HostMessages, AClientThatReadsNothingStallsNobodyAndIsDropped)
{
    const int greedy = Connect();
    const uint64_t greedyFile = OpenFirstBoard(greedy);
    ASSERT_NE(greedyFile, 0u);
    const uint64_t file = OpenFirstBoard(m_bystander);
    ASSERT_NE(file, 0u);
    // Calls whose completions carry the largest output, none of them read, sent while the host
    // takes them.
    const uint32_t largest = session::kMaxPayloadBytes - sizeof(session::CompletedRecord);
    for (uint64_t call = 1; call <= 400; ++call) {
        const auto bytes = AskControlMode(greedyFile, call, largest);
        if (send(greedy, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) break;
    }
    for (int call = 0; call < 20; ++call)
        ASSERT_TRUE(DeviceCallAnswered(m_bystander, file, kPatience)) << "call " << call;
    EXPECT_TRUE(DroppedWithin(greedy, kPatience)) << "the host keeps a client that reads nothing";
    close(greedy);
    ExpectBystanderServed();
}

// Memory the host shares with a client keeps its size whatever the client does: the client's
// channel page and the views the driver maps into it.
TEST_F(HostMessages, AClientCannotResizeMemoryItSharesWithTheHost)
{
    const int unsealable = Connect();
    const int loose = memfd_create("channel", MFD_CLOEXEC);
    ASSERT_EQ(ftruncate(loose, sizeof(session::Channel)), 0);
    ASSERT_TRUE(session::Send(unsealable, MessageKind::Channel, 0, session::NoRecord{}, nullptr, 0, loose));
    EXPECT_TRUE(DroppedWithin(unsealable, kPatience)) << "a channel of any size is taken";
    close(loose);
    close(unsealable);

    const int client = Connect();
    int memory = -1;
    session::Channel* channel = OfferChannel(client, &memory);
    ASSERT_NE(channel, nullptr);
    const uint64_t file = OpenFirstBoard(client);  // answered after the channel was taken
    ASSERT_NE(file, 0u);
    // Given back its size at once where it shrank, so that this test's own next access stands.
    if (ftruncate(memory, 0) == 0) {
        ASSERT_EQ(ftruncate(memory, sizeof(session::Channel)), 0);
        ADD_FAILURE() << "the channel's page shrinks";
    }
    close(memory);

    // The real-time status buffer's view: its memory comes with the host's request to map it.
    void* view = nullptr;
    TGenericRequest request{};
    request.Slot[0] = DF_AV_GET_RTS_MEMPTR;
    request.Slot[1] = reinterpret_cast<uintptr_t>(&view);
    const session::DeviceControlRecord record{file, IOCTL_KAVRIN, sizeof request, sizeof(LONG), 0};
    ASSERT_TRUE(session::Send(client, MessageKind::DeviceControl, 3, record, &request, sizeof request));
    const auto mapView = Await(client, kPatience);
    ASSERT_TRUE(mapView && mapView->kind == MessageKind::MapView && mapView->descriptor.Get() >= 0);
    EXPECT_NE(ftruncate(mapView->descriptor.Get(), 0), 0) << "the buffer's memory shrinks";
    ASSERT_TRUE(session::Send(client, MessageKind::ViewMapped, mapView->call, session::ViewRecord{0, 0}));

    // The host goes on using both: the channel answers, the board's cycles write the buffer.
    channel->record = {99, 0x222000, 4, 4, 0};
    session::PassTurn(channel->turn, channel->hostSleeps, session::kChannelPosted);
    EXPECT_EQ(AwaitTurnChange(*channel, session::kChannelPosted, kPatience), session::kChannelAnswered)
        << "the channel's call is not answered";
    channel->turn.store(session::kChannelIdle);

    // A named mapping's memory, which other clients map too.
    const std::string name = "fixed";
    ASSERT_TRUE(session::Send(client, MessageKind::CreateMapping, 4, session::CreateMappingRecord{4096}, name.data(),
                              name.size()));
    std::optional<session::Message> mapping;
    while ((mapping = Await(client, kPatience)) && mapping->call != 4) {
    }
    ASSERT_TRUE(mapping && mapping->descriptor.Get() >= 0);
    EXPECT_NE(ftruncate(mapping->descriptor.Get(), 0), 0) << "a named mapping shrinks";
    close(client);
    munmap(channel, sizeof(session::Channel));
    ExpectBystanderServed();
}

// A process's descriptor limit, soft and hard, from /proc.
std::pair<std::string, std::string> OpenFilesLimit(pid_t process)
{
    std::ifstream limits("/proc/" + std::to_string(process) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max open files", 0) != 0) continue;
        std::istringstream fields(line.substr(sizeof "Max open files" - 1));
        std::string soft, hard;
        fields >> soft >> hard;
        return {soft, hard};
    }
    return {};
}

// A mapping call's error (a Win32 error), with whether a memfd came; nothing when unanswered.
std::optional<std::pair<uint32_t, bool>> MappingCall(int client, MessageKind kind, const std::string& name,
                                                     uint64_t size = 0)
{
    const bool sent = kind == MessageKind::CreateMapping
                          ? session::Send(client, kind, 5, session::CreateMappingRecord{size}, name.data(), name.size())
                          : session::Send(client, kind, 5, session::NoRecord{}, name.data(), name.size());
    const auto reply = sent ? Await(client, kPatience) : std::nullopt;
    if (!reply || reply->kind != MessageKind::Reply) return std::nullopt;
    return std::pair{static_cast<uint32_t>(reply->Get<session::ReplyRecord>().status), reply->descriptor.Get() >= 0};
}

// A new connection attached as a client does: nullopt when the host serves it, else what the host
// said before it closed the connection.
std::optional<std::string> TurnedAway(int connection)
{
    // The host may have closed before the question: what it said is still there to read.
    session::Send(connection, MessageKind::Attach, 0, session::NoRecord{});
    std::string said;
    while (const auto message = Await(connection, kPatience)) {
        if (message->kind == MessageKind::Reply) return std::nullopt;
        if (message->kind == MessageKind::Notice) said += message->TailText();
    }
    return said;
}

// A client is refused what no process may have, with an error it sees, and nobody else pays for
// it: mappings beyond the memory, handles beyond a process's, connections beyond the host's.
TEST_F(HostMessages, BoundsWhatClientsMayHoldWithAnErrorTheySee)
{
    const auto [soft, hard] = OpenFilesLimit(m_host);
    EXPECT_EQ(soft, hard) << "the host keeps the descriptor limit it was started with";

    constexpr uint32_t kErrorNotEnoughMemory = 8;
    constexpr uint32_t kErrorNoSystemResources = 1450;
    const int client = Connect();
    for (const uint64_t size : {uint64_t{1} << 40, uint64_t{1} << 62}) {
        const auto result = MappingCall(client, MessageKind::CreateMapping, "huge" + std::to_string(size), size);
        ASSERT_TRUE(result) << size;
        EXPECT_EQ(result->first, kErrorNotEnoughMemory) << size;
        EXPECT_FALSE(result->second) << size;
    }

    // One mapping opened again and again: each is a handle of its own, up to the bound.
    ASSERT_EQ(MappingCall(client, MessageKind::CreateMapping, "again", 4096), std::pair(0u, true));
    int handles = 1;
    std::optional<std::pair<uint32_t, bool>> result;
    while ((result = MappingCall(client, MessageKind::OpenMapping, "again")) && result->first == 0 && handles < 100000)
        ++handles;
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, kErrorNoSystemResources) << "after " << handles << " handles";
    EXPECT_FALSE(result->second);
    // The board's device counts as a handle too; the bound is the client's alone.
    session::EnumerateRecord guid{GUID_KAVRIN_INTERFACE.Data1, GUID_KAVRIN_INTERFACE.Data2,
                                  GUID_KAVRIN_INTERFACE.Data3, {}};
    std::memcpy(guid.data4, GUID_KAVRIN_INTERFACE.Data4, sizeof guid.data4);
    ASSERT_TRUE(session::Send(client, MessageKind::Enumerate, 6, guid));
    const auto paths = Await(client, kPatience);
    ASSERT_TRUE(paths && paths->TailBytes() > 0);
    const std::string path = paths->TailText().c_str();
    ASSERT_TRUE(session::Send(client, MessageKind::Open, 7, session::NoRecord{}, path.data(), path.size()));
    const auto opened = Await(client, kPatience);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->Get<session::ReplyRecord>().status, session::kStatusInsufficientResources);
    EXPECT_NE(OpenFirstBoard(m_bystander), 0u);
    ExpectBystanderServed();
    close(client);

    // Connections: each further one is answered until the host turns one away, telling it why.
    std::vector<int> connections;
    std::optional<std::string> refusal;
    while (!refusal && connections.size() < 600) {
        const int connection = Connect();
        ASSERT_GE(connection, 0) << "after " << connections.size() << " connections";
        connections.push_back(connection);
        refusal = TurnedAway(connection);
    }
    ASSERT_TRUE(refusal) << "the host takes every connection";
    EXPECT_NE(refusal->find("the session's host already serves its maximum of"), std::string::npos)
        << "told: \"" << *refusal << "\"";
    ExpectBystanderServed();
    // One gone, another comes in.
    close(connections.front());
    connections.erase(connections.begin());
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    bool served = false;
    while (!served && std::chrono::steady_clock::now() < deadline) {
        close(connections.back());
        connections.back() = Connect();
        served = MappingCall(connections.back(), MessageKind::OpenMapping, "none").has_value();
    }
    EXPECT_TRUE(served) << "a place that came free is not taken again";
    for (const int connection : connections) close(connection);
}

// A count of what /proc shows of a process: its threads or its descriptors.
size_t Entries(pid_t process, const char* what)
{
    const std::string path = "/proc/" + std::to_string(process) + "/" + what;
    size_t count = 0;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        closedir(dir);
    }
    return count;
}

// What the host keeps now, asked through the client's connection; nothing when unanswered.
std::optional<session::CensusRecord> Census(int client)
{
    constexpr uint64_t kCall = 90;
    if (!session::Send(client, MessageKind::Census, kCall, session::NoRecord{})) return std::nullopt;
    const auto reply = Await(client, kPatience);
    if (!reply || reply->kind != MessageKind::Reply || reply->call != kCall ||
        reply->TailBytes() != sizeof(session::CensusRecord))
        return std::nullopt;
    session::CensusRecord census;
    std::memcpy(&census, reply->Tail(), sizeof census);
    return census;
}

// What the host keeps, as /proc shows it and as it counts it itself. A reading of /proc may also list
// a descriptor that a thread of the host opens and closes at once, so it can be above what the host
// keeps, never below.
struct Holdings {
    size_t threads = 0;
    size_t descriptors = 0;
    session::CensusRecord census{};

    // The same records and no more threads or descriptors than the other reading.
    bool NoMoreThan(const Holdings& other) const
    {
        return threads <= other.threads && descriptors <= other.descriptors &&
               std::memcmp(&census, &other.census, sizeof census) == 0;
    }
};

std::ostream& operator<<(std::ostream& out, const Holdings& h)
{
    const session::CensusRecord& c = h.census;
    return out << "threads " << h.threads << ", descriptors " << h.descriptors << ", sessions " << c.sessions
               << ", connections " << c.connections << ", processes " << c.processes << ", queued bytes "
               << c.queuedBytes << ", mapping references " << c.mappingReferences << ", mapping sections "
               << c.mappingSections << ", view records " << c.viewRecords;
}

// Clients that go in the midst of their work, as a killed process does (the host sees its
// connection end, nothing else): each with its channel, a file of the board, a named mapping and
// calls in flight.
void GoMidway(int clients, const std::function<int()>& connect)
{
    const std::string mapping = "midway";
    for (int i = 0; i < clients; ++i) {
        const int client = connect();
        session::Channel* channel = OfferChannel(client);
        const uint64_t file = OpenFirstBoard(client);
        session::Send(client, MessageKind::CreateMapping, 5, session::CreateMappingRecord{4096}, mapping.data(),
                      mapping.size());
        for (uint64_t call = 10; call < 30; ++call) {
            const auto bytes = AskControlMode(file, call, sizeof(LONG));
            send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
        close(client);
        if (channel) munmap(channel, sizeof(session::Channel));
    }
}

// Whatever a client that went leaves behind is freed: the host's threads, descriptors and records
// come back to what they were with the bystander alone.
TEST_F(HostMessages, KeepsNothingOfClientsThatWent)
{
    ASSERT_NE(OpenFirstBoard(m_bystander), 0u);  // the machine booted
    const auto holdings = [this]() -> std::optional<Holdings> {
        const auto census = Census(m_bystander);
        if (!census) return std::nullopt;
        return Holdings{Entries(m_host, "task"), Entries(m_host, "fd"), *census};
    };
    // Until the host holds what is expected, or the patience has run out; what it holds then.
    const auto settle = [&](const std::function<bool(const Holdings&)>& expected) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        std::optional<Holdings> now;
        while ((now = holdings()) && !expected(*now) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return now;
    };
    // The bystander and the machine alone.
    const auto alone = holdings();
    ASSERT_TRUE(alone) << "the host does not answer";
    ASSERT_EQ(alone->census.sessions, 1u) << *alone;
    ASSERT_EQ(alone->census.connections, 1u) << *alone;
    const auto connect = [this] { return Connect(); };
    // The kernel's record of this process, which their calls made, stays while the bystander does.
    GoMidway(20, connect);
    const auto baseline = settle([&](const Holdings& h) {
        return h.threads <= alone->threads && h.descriptors <= alone->descriptors &&
               h.census.sessions == alone->census.sessions && h.census.connections == alone->census.connections;
    });
    ASSERT_TRUE(baseline) << "the host does not answer";
    ASSERT_LE(baseline->threads, alone->threads) << *baseline << "; alone: " << *alone;
    ASSERT_LE(baseline->descriptors, alone->descriptors) << *baseline << "; alone: " << *alone;

    GoMidway(800, connect);
    const auto after = settle([&](const Holdings& h) { return h.NoMoreThan(*baseline); });
    ASSERT_TRUE(after) << "the host does not answer";
    EXPECT_TRUE(after->NoMoreThan(*baseline)) << "kept after 800 clients went: " << *after << "; before: " << *baseline;
    ExpectBystanderServed();
}

// While a call runs, the host asks its client to probe and copy the client's own memory; a client
// that answers wrongly, or goes instead of answering, fails that call and nothing else.
TEST_F(HostMessages, AClientsAnswersToMemoryRequestsDecideOnlyItsOwnCall)
{
    enum class Answer { Right, NothingReached, ATurnNeverAsked, Gone };
    const struct {
        const char* what;
        Answer answer;
        int32_t status;
    } cases[] = {
        {"right", Answer::Right, 0},
        {"the page was not reached", Answer::NothingReached, kStatusAccessViolation},
        {"a turn the host never asks for", Answer::ATurnNeverAsked, kStatusAccessViolation},
        {"the client goes instead", Answer::Gone, 0},
    };
    for (const auto& c : cases) {
        const int client = Connect();
        session::Channel* channel = OfferChannel(client);
        ASSERT_NE(channel, nullptr) << c.what;
        const uint64_t file = OpenFirstBoard(client);
        ASSERT_NE(file, 0u) << c.what;
        // Sixteen bytes of DPRAM into an address of the client's.
        TGenericRequest request{};
        request.Slot[0] = DF_DPRAM_READ;
        request.Slot[2] = 16;
        request.Slot[3] = 0x40000000;
        channel->record = {file, IOCTL_KAVRIN, sizeof request, sizeof(LONG), 0};
        std::memcpy(channel->input, &request, sizeof request);
        session::PassTurn(channel->turn, channel->hostSleeps, session::kChannelPosted);
        ASSERT_EQ(AwaitTurnChange(*channel, session::kChannelPosted, kPatience), session::kChannelMemory) << c.what;
        EXPECT_EQ(channel->memoryOp, session::ChannelMemoryOp::ProbeWrite) << c.what;
        EXPECT_EQ(channel->memoryAddress, request.Slot[3]) << c.what;
        uint32_t turn = session::kChannelMemory;
        switch (c.answer) {
        case Answer::Right:
            // The probe, then the copy of the bytes.
            for (int ask = 0; ask < 2 && turn == session::kChannelMemory; ++ask) {
                channel->memoryDone = 1;
                session::PassTurn(channel->turn, channel->hostSleeps, session::kChannelPosted);
                turn = AwaitTurnChange(*channel, session::kChannelPosted, kPatience);
            }
            EXPECT_EQ(channel->memoryOp, session::ChannelMemoryOp::Write) << c.what;
            break;
        case Answer::NothingReached:
            channel->memoryDone = 0;
            session::PassTurn(channel->turn, channel->hostSleeps, session::kChannelPosted);
            turn = AwaitTurnChange(*channel, session::kChannelPosted, kPatience);
            break;
        case Answer::ATurnNeverAsked:
            channel->memoryDone = 1;
            session::PassTurn(channel->turn, channel->hostSleeps, session::kChannelIdle);
            turn = AwaitTurnChange(*channel, session::kChannelIdle, kPatience);
            break;
        case Answer::Gone: break;
        }
        if (c.answer != Answer::Gone) {
            EXPECT_EQ(turn, session::kChannelAnswered) << c.what;
            EXPECT_EQ(channel->status, c.status) << c.what;
        }
        close(client);
        munmap(channel, sizeof(session::Channel));
        ExpectBystanderServed();
    }
}

// The host's machine runs a request for a view of the status buffer into this process's address.
bool AskStatusBufferView(int client, uint64_t file, void** address, uint64_t call)
{
    TGenericRequest request{};
    request.Slot[0] = DF_AV_GET_RTS_MEMPTR;
    request.Slot[1] = reinterpret_cast<uintptr_t>(address);
    const session::DeviceControlRecord record{file, IOCTL_KAVRIN, sizeof request, sizeof(LONG), 0};
    return session::Send(client, MessageKind::DeviceControl, call, record, &request, sizeof request);
}

// The next message, if one comes before the deadline.
bool ReceiveBefore(int socket, session::Message& message, std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{socket, POLLIN, 0};
    return left.count() > 0 && poll(&ready, 1, static_cast<int>(left.count())) == 1 &&
           session::ReceiveMessage(socket, message) == session::Received::Message;
}

// The status of a view call's completion, once its reply has come too, the views it asks for mapped
// meanwhile; nothing when the deadline passed first.
std::optional<int32_t> ViewCallStatus(int client, uint64_t call, std::chrono::steady_clock::time_point deadline)
{
    bool replied = false;
    std::optional<int32_t> status;
    session::Message message;
    while (!(replied && status) && ReceiveBefore(client, message, deadline)) {
        if (message.kind == MessageKind::MapView) {
            const auto request = message.Get<session::MapViewRecord>();
            void* view = mmap(nullptr, request.bytes, PROT_READ, MAP_SHARED, message.descriptor.Get(),
                              static_cast<off_t>(request.offset));
            if (view == MAP_FAILED ||
                !session::Send(client, MessageKind::ViewMapped, message.call,
                               session::ViewRecord{reinterpret_cast<uintptr_t>(view), request.bytes}))
                return std::nullopt;
        }
        replied = replied || (message.kind == MessageKind::Reply && message.call == call);
        if (message.kind == MessageKind::Completed && message.call == call)
            status = message.Get<session::CompletedRecord>().status;
    }
    return replied ? status : std::nullopt;
}

// A client of a process of its own that asks for a view and then never answers the host's request
// to map it; it tells through report whether it was asked (1) and whether its call then failed (1),
// and stays connected until the other end of release is closed.
pid_t SilentClient(const std::string& directory, const int (&report)[2], const int (&release)[2])
{
    const pid_t child = fork();
    if (child != 0) return child;
    close(report[0]);
    close(release[1]);
    const int client = session::ConnectEndpoint(directory);
    const uint64_t file = client >= 0 ? OpenFirstBoard(client) : 0;
    void* address = nullptr;
    session::Message message;
    char asked = file && AskStatusBufferView(client, file, &address, 3);
    while (asked && session::ReceiveMessage(client, message) == session::Received::Message &&
           message.kind != MessageKind::MapView) {
    }
    asked = asked && message.kind == MessageKind::MapView;
    char failed = 0;
    if (write(report[1], &asked, 1) == 1 && asked) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (ReceiveBefore(client, message, deadline) && message.kind != MessageKind::Completed) {
        }
        failed = message.kind == MessageKind::Completed && message.Get<session::CompletedRecord>().status != 0;
    }
    if (write(report[1], &failed, 1) == 1 && read(release[0], &asked, 1) < 0) _exit(1);
    _exit(0);
}

// The driver holds its lock of the status buffer while it waits for a view: the other client waits
// for the silent one's call to time out, and no longer.
TEST_F(HostMessages, AClientThatNeverAnswersAViewRequestFailsOnlyItsOwnCall)
{
    int report[2], release[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t silent = SilentClient(m_directory, report, release);
    close(report[1]);
    close(release[0]);
    char asked = 0, failed = 0;
    ASSERT_EQ(read(report[0], &asked, 1), 1);
    ASSERT_EQ(asked, 1) << "the silent client was never asked for a view";

    // Connected after the bystander, it is the one the host asks for this process's views.
    const int other = Connect();
    const uint64_t file = OpenFirstBoard(other);
    ASSERT_NE(file, 0u);
    void* address = nullptr;
    ASSERT_TRUE(AskStatusBufferView(other, file, &address, 3));
    // Bounded far beyond the silent client's patience.
    const auto status = ViewCallStatus(other, 3, std::chrono::steady_clock::now() + kPatience);
    ASSERT_TRUE(status) << "the other client's view waits for the silent client";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(address, nullptr);
    ASSERT_EQ(read(report[0], &failed, 1), 1);
    EXPECT_EQ(failed, 1) << "the silent client's own call did not fail";
    close(release[1]);
    close(report[0]);
    waitpid(silent, nullptr, 0);
    close(other);
}

// A process may connect more than once: while any of its connections remains, the host keeps the
// process as its client and asks the latest connection that remains for its views.
TEST_F(HostMessages, AProcessStaysAClientWhileAnyOfItsConnectionsRemains)
{
    const uint64_t file = OpenFirstBoard(m_bystander);
    ASSERT_NE(file, 0u);
    const size_t threads = Entries(m_host, "task");
    const int other = Connect();
    ASSERT_NE(OpenFirstBoard(other), 0u);
    close(other);
    // The host has seen it go once the thread that served it is gone.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (Entries(m_host, "task") != threads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(Entries(m_host, "task"), threads) << "the other connection's server is still there";

    void* address = nullptr;
    ASSERT_TRUE(AskStatusBufferView(m_bystander, file, &address, 3));
    const auto status = ViewCallStatus(m_bystander, 3, std::chrono::steady_clock::now() + kPatience);
    ASSERT_TRUE(status) << "the view call is not answered";
    EXPECT_EQ(*status, 0) << "the view was not made through the connection that remains";
    EXPECT_NE(address, nullptr);
    ExpectBystanderServed();
}

// Whatever happened to its folder, a host leaves after its last client: nobody could join it anyway.
TEST_F(HostMessages, LeavesAfterItsLastClientWhenItsFolderIsRemoved)
{
    std::filesystem::remove_all(m_directory);
    close(m_bystander);
    m_bystander = -1;
    ExpectHostEndsWithin(kPatience);
}

// SIGTERM: the host hangs up on its clients, closes what they held and shuts the machine down as at
// its normal end, without waiting for them to go.
TEST_F(HostMessages, EndsInOrderOnSigtermWhileAClientHoldsTheBoard)
{
    const int client = Connect();
    ASSERT_NE(OpenFirstBoard(client), 0u);
    ASSERT_EQ(kill(m_host, SIGTERM), 0);
    ExpectHostEndsWithin(kPatience);
    session::Message message;
    EXPECT_EQ(session::ReceiveMessage(client, message), session::Received::Closed);
    close(client);
}

TEST_F(HostMessages, SurvivesAStreamOfRandomAndMutatedMessages)
{
    std::mt19937 random(20261217);
    const session::DeviceControlRecord control{1, 0x222000, 4, 4, 0};
    const std::vector<std::vector<unsigned char>> seeds = {
        Message(MessageKind::Enumerate, Payload(session::EnumerateRecord{})),
        Message(MessageKind::Open, {'\\', '\\', '.', '\\', 'x'}),
        Message(MessageKind::Close, Payload(session::FileRecord{1})),
        Message(MessageKind::DeviceControl, Payload(control, "abcd")),
        Message(MessageKind::CreateMapping, Payload(session::CreateMappingRecord{4096}, "m")),
        Message(MessageKind::OpenMapping, {'m'}),
        Message(MessageKind::ReleaseMapping, Payload(session::ObjectRecord{1})),
    };
    // Bounded by time as well as count, so that a slow machine keeps to the test's time-out.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    int socket = Connect();
    for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < deadline; ++i) {
        std::vector<unsigned char> bytes = seeds[random() % seeds.size()];
        const int mutations = static_cast<int>(random() % 4);
        for (int m = 0; m < mutations; ++m) {
            switch (random() % 3) {
            case 0: bytes[random() % bytes.size()] = static_cast<unsigned char>(random()); break;
            case 1: bytes.resize(random() % (bytes.size() + 1)); break;
            case 2: bytes.push_back(static_cast<unsigned char>(random())); break;
            }
            if (bytes.empty()) bytes.push_back(0);
        }
        if (send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
            close(socket);
            socket = Connect();
            ASSERT_GE(socket, 0) << "the host stopped listening after message " << i;
            continue;
        }
        // Replies (and completions) are read as they come; a dropped connection is replaced.
        session::Message reply;
        while (recv(socket, nullptr, 0, MSG_DONTWAIT | MSG_PEEK) >= 0) {
            if (session::ReceiveMessage(socket, reply) != session::Received::Message) {
                close(socket);
                socket = Connect();
                ASSERT_GE(socket, 0) << "the host stopped listening after message " << i;
                break;
            }
        }
    }
    close(socket);
    ExpectBystanderServed();
}

}  // namespace
