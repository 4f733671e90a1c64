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
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using session::MessageKind;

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
            execl(BRIMLO_HOST, BRIMLO_HOST, m_directory.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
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

TEST_F(HostMessages, AnswersWhatAClientWritesInItsChannelAndStillLetsItGo)
{
    const int client = Connect();
    const int fd = memfd_create("channel", MFD_CLOEXEC);
    ASSERT_EQ(ftruncate(fd, sizeof(session::Channel)), 0);
    auto* channel = static_cast<session::Channel*>(
        mmap(nullptr, sizeof(session::Channel), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    ASSERT_NE(channel, MAP_FAILED);
    ASSERT_TRUE(session::Send(client, MessageKind::Channel, 0, session::NoRecord{}, nullptr, 0, fd));
    close(fd);
    const struct {
        const char* what;
        session::DeviceControlRecord record;
        int32_t status;
    } cases[] = {
        {"lengths beyond the page", {1, 0x222000, 1u << 20, 1u << 20, 0}, session::kStatusInvalidParameter},
        {"a file never opened", {99, 0x222000, 4, 4, 0}, session::kStatusInvalidHandle},
    };
    for (const auto& c : cases) {
        channel->record = c.record;
        session::PassTurn(channel->turn, channel->hostSleeps, session::kChannelPosted);
        EXPECT_EQ(session::AwaitTurnChange(channel->turn, channel->clientSleeps, session::kChannelPosted),
                  session::kChannelAnswered)
            << c.what;
        EXPECT_EQ(channel->status, c.status) << c.what;
        EXPECT_EQ(channel->completedInline, 1u) << c.what;
        channel->turn.store(session::kChannelIdle);
    }
    // Left in a state the host never sets itself: the host still closes the client when it goes.
    channel->turn.store(session::kChannelClosed);
    close(client);
    munmap(channel, sizeof(session::Channel));
}

// A client's shared page, handed to the host.
session::Channel* OfferChannel(int client)
{
    const int fd = memfd_create("channel", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, sizeof(session::Channel)) != 0) return nullptr;
    void* page = mmap(nullptr, sizeof(session::Channel), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const bool sent = page != MAP_FAILED && session::Send(client, MessageKind::Channel, 0, session::NoRecord{},
                                                           nullptr, 0, fd);
    close(fd);
    return sent ? static_cast<session::Channel*>(page) : nullptr;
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
        ASSERT_EQ(session::AwaitTurnChange(channel->turn, channel->clientSleeps, session::kChannelPosted),
                  session::kChannelMemory)
            << c.what;
        EXPECT_EQ(channel->memoryOp, session::ChannelMemoryOp::ProbeWrite) << c.what;
        EXPECT_EQ(channel->memoryAddress, request.Slot[3]) << c.what;
        uint32_t turn = session::kChannelMemory;
        switch (c.answer) {
        case Answer::Right:
            // The probe, then the copy of the bytes.
            for (int ask = 0; ask < 2 && turn == session::kChannelMemory; ++ask) {
                channel->memoryDone = 1;
                session::PassTurn(channel->turn, channel->hostSleeps, session::kChannelPosted);
                turn = session::AwaitTurnChange(channel->turn, channel->clientSleeps, session::kChannelPosted);
            }
            EXPECT_EQ(channel->memoryOp, session::ChannelMemoryOp::Write) << c.what;
            break;
        case Answer::NothingReached:
            channel->memoryDone = 0;
            session::PassTurn(channel->turn, channel->hostSleeps, session::kChannelPosted);
            turn = session::AwaitTurnChange(channel->turn, channel->clientSleeps, session::kChannelPosted);
            break;
        case Answer::ATurnNeverAsked:
            channel->memoryDone = 1;
            session::PassTurn(channel->turn, channel->hostSleeps, session::kChannelIdle);
            turn = session::AwaitTurnChange(channel->turn, channel->clientSleeps, session::kChannelIdle);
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
        const auto deadline = std::chrono::steady_clock::now() + 60s;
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
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(AskStatusBufferView(other, file, &address, 3));
    bool replied = false, completed = false;
    int32_t status = -1;
    session::Message message;
    while (!(replied && completed) && ReceiveBefore(other, message, start + 10s)) {
        if (message.kind == MessageKind::MapView) {
            const auto request = message.Get<session::MapViewRecord>();
            void* view = mmap(nullptr, request.bytes, PROT_READ, MAP_SHARED, message.descriptor.Get(),
                              static_cast<off_t>(request.offset));
            ASSERT_NE(view, MAP_FAILED);
            ASSERT_TRUE(session::Send(other, MessageKind::ViewMapped, message.call,
                                      session::ViewRecord{reinterpret_cast<uintptr_t>(view), request.bytes}));
        }
        replied = replied || (message.kind == MessageKind::Reply && message.call == 3);
        if (message.kind == MessageKind::Completed && message.call == 3) {
            completed = true;
            status = message.Get<session::CompletedRecord>().status;
        }
    }
    EXPECT_TRUE(replied && completed) << "the other client's view waits for the silent client";
    EXPECT_EQ(status, 0);
    EXPECT_NE(address, nullptr);
    ASSERT_EQ(read(report[0], &failed, 1), 1);
    EXPECT_EQ(failed, 1) << "the silent client's own call did not fail";
    close(release[1]);
    close(report[0]);
    waitpid(silent, nullptr, 0);
    close(other);
}

// Whatever happened to its folder, a host leaves after its last client: nobody could join it anyway.
TEST_F(HostMessages, LeavesAfterItsLastClientWhenItsFolderIsRemoved)
{
    std::filesystem::remove_all(m_directory);
    close(m_bystander);
    m_bystander = -1;
    ExpectHostEndsWithin(5s);
}

// SIGTERM: the host hangs up on its clients, closes what they held and shuts the machine down as at
// its normal end, without waiting for them to go.
TEST_F(HostMessages, EndsInOrderOnSigtermWhileAClientHoldsTheBoard)
{
    const int client = Connect();
    ASSERT_NE(OpenFirstBoard(client), 0u);
    ASSERT_EQ(kill(m_host, SIGTERM), 0);
    ExpectHostEndsWithin(5s);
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
