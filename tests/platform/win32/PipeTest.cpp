/*
 * Runs a PipeServer in-process and talks to it through named-pipe client calls. The fixture builds
 * a server that takes fixed 512-byte records and hands each one to a RecordCollector, and tests
 * read the records back with Await. The tests check that the pipe exists only with a running
 * server, that records keep their order, how the free-instance setting behaves, how concurrent
 * clients are served and what happens once the server stops.
 */
#include <windows.h>

#include "win32/PipeServer.h"

#include "RecordCollector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

constexpr size_t kRecord = 512;
const char* kPath = "\\\\.\\pipe\\TestLoggingPipe";

using Received = brimlo::testing::RecordCollector;

class Pipe : public ::testing::Test {
protected:
    // m_received is declared before m_server, so it is built first and destroyed last, outliving
    // the callback that writes into it.
    Pipe() : m_server("TestLoggingPipe", kRecord, [this](const std::string& r) { m_received.Add(r); }) {}
    void TearDown() override
    {
        // Client handles are closed before the server member is destroyed.
        for (HANDLE h : m_handles) CloseHandle(h);
    }

    HANDLE Connect()
    {
        const HANDLE h = CreateFileA(kPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // Only valid handles are kept for TearDown to close.
        if (h != INVALID_HANDLE_VALUE) m_handles.push_back(h);
        return h;
    }

    static std::string Record(const std::string& text)
    {
        std::string record(kRecord, '\0');
        // At most 511 bytes are copied, so each record ends in at least one NUL; the 600-character
        // text is cut to 511.
        memcpy(record.data(), text.data(), std::min(text.size(), kRecord - 1));
        return record;
    }

    Received m_received;
    win32::PipeServer m_server;
    std::vector<HANDLE> m_handles;
};

TEST_F(Pipe, WithoutAServerThereIsNoPipe)
{
    EXPECT_EQ(Connect(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
    EXPECT_FALSE(WaitNamedPipeA(kPath, NMPWAIT_USE_DEFAULT_WAIT));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
}

TEST_F(Pipe, RecordsArriveWholeAndInOrderAndFlushWaitsForTheReader)
{
    ASSERT_TRUE(m_server.Start());
    EXPECT_TRUE(WaitNamedPipeA(kPath, NMPWAIT_USE_DEFAULT_WAIT));
    const HANDLE pipe = Connect();
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const std::vector<std::string> sent{Record("first %d line"), Record(std::string(600, 'x')), Record("third")};
    for (const auto& record : sent) {
        DWORD written = 0;
        // Each write is exactly kRecord bytes, the record size the server was built with.
        EXPECT_TRUE(WriteFile(pipe, record.data(), kRecord, &written, nullptr));
        EXPECT_EQ(written, kRecord);
        EXPECT_TRUE(FlushFileBuffers(pipe));
    }
    EXPECT_EQ(m_received.Await(3), sent);
}

TEST_F(Pipe, AFreeInstanceServesOneClientAtATime)
{
    m_server.SetKeepFreeInstance(false);
    ASSERT_TRUE(m_server.Start());
    // With no free instance kept, a 1 ms wait fails with ERROR_SEM_TIMEOUT and a connect reports
    // ERROR_PIPE_BUSY rather than ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(WaitNamedPipeA(kPath, 1));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SEM_TIMEOUT});
    EXPECT_EQ(Connect(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_PIPE_BUSY});

    m_server.SetKeepFreeInstance(true);
    EXPECT_TRUE(WaitNamedPipeA(kPath, NMPWAIT_WAIT_FOREVER));
    const HANDLE first = Connect();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    // The server stops offering instances; the connected client is still served.
    m_server.SetKeepFreeInstance(false);
    // Spins until any instance offered before the switch is gone, so the next connect meets none.
    while (WaitNamedPipeA(kPath, 1)) {}
    EXPECT_EQ(Connect(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_PIPE_BUSY});
    const std::string record = Record("still served");
    EXPECT_TRUE(WriteFile(first, record.data(), kRecord, nullptr, nullptr));
    EXPECT_EQ(m_received.Await(1), std::vector<std::string>{record});

    m_server.SetKeepFreeInstance(true);
    EXPECT_TRUE(WaitNamedPipeA(kPath, NMPWAIT_WAIT_FOREVER));
    EXPECT_NE(Connect(), INVALID_HANDLE_VALUE);
}

TEST_F(Pipe, ClientsRacingForInstancesAreAllServed)
{
    ASSERT_TRUE(m_server.Start());
    constexpr int kClients = 4, kRecords = 20;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([c] {
            HANDLE pipe = INVALID_HANDLE_VALUE;
            // Two clients may race for one free instance; the loser waits for the next one.
            while (pipe == INVALID_HANDLE_VALUE) {
                // An ASSERT inside the thread lambda only returns from that thread's function.
                ASSERT_TRUE(WaitNamedPipeA(kPath, NMPWAIT_WAIT_FOREVER));
                pipe = CreateFileA(kPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
                if (pipe == INVALID_HANDLE_VALUE) {
                    // Any other connect error fails the test; ERROR_PIPE_BUSY means another client
                    // took the instance.
                    ASSERT_EQ(GetLastError(), DWORD{ERROR_PIPE_BUSY});
                }
            }
            for (int r = 0; r < kRecords; ++r) {
                const std::string record = Record(std::to_string(c) + ":" + std::to_string(r));
                EXPECT_TRUE(WriteFile(pipe, record.data(), kRecord, nullptr, nullptr));
            }
            EXPECT_TRUE(FlushFileBuffers(pipe));
            CloseHandle(pipe);
        });
    }
    for (auto& t : clients) t.join();
    const auto received = m_received.Await(kClients * kRecords);
    EXPECT_EQ(received.size(), size_t{kClients * kRecords});
    // Each client's records arrive in its order.
    std::vector<int> next(kClients, 0);
    for (const auto& record : received) {
        // stoi reads the client number up to the ':'. The number after it must count 0, 1, 2 and
        // on for each client, though clients may interleave.
        const int c = std::stoi(record);
        EXPECT_EQ(std::stoi(record.substr(record.find(':') + 1)), next[c]++);
    }
}

TEST_F(Pipe, WritesFailOnceTheServerIsGone)
{
    ASSERT_TRUE(m_server.Start());
    const HANDLE pipe = Connect();
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    m_server.Stop();
    const std::string record = Record("lost");
    EXPECT_FALSE(WriteFile(pipe, record.data(), kRecord, nullptr, nullptr));
    // After Stop, writes on the old handle fail with ERROR_NO_DATA and the pipe name no longer
    // exists.
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_DATA});
    EXPECT_EQ(Connect(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
}

}  // namespace
