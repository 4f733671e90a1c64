// The pipe logger against a pipe server in this process: records, stamps, and the connection's life.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include "platform/Format.h"
#include "win32/PipeServer.h"
#include "win32/TestHooks.h"

#include "RecordCollector.h"

#include "ExportFrame.h"
#include "logsystem/QL_Log.h"

namespace {

// Every record that reaches the server has this fixed size, whatever the length of its text.
constexpr size_t kRecordSize = 512;
constexpr unsigned kInOut = 0x400;
constexpr char kPipePath[] = "\\\\.\\pipe\\" QLLOG_SERVER_NAME;

using Records = brimlo::testing::RecordCollector;

// Returns the text up to the first NUL. If there is none, find gives npos and substr keeps the
// whole record.
std::string TextOf(const std::string& record)
{
    return record.substr(0, record.find('\0'));
}

TEST(PipeLoggerWithoutServer, LinesAreLost)
{
    // With no server listening, the write returns -3. The pipe-mode print that follows must not
    // fall back to the debugger output either.
    EXPECT_EQ(QLLogWrite(kInOut, "GnSetLogLevel (2) - - + -"), -3);
    g_Log.SetMode(LOG_MODE_PIPE);
    g_Log.Print(0, "lost");
    g_Log.SetMode(LOG_MODE_DEBUGGER);
    EXPECT_TRUE(win32::test::TakeDebugOutput().empty());
}

// One server for every test: a logger whose server went away keeps its broken connection until a
// wait for a free instance fails, so the server must outlive the tests.
class PipeLogger : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fixed clock and zone. Server() starts the shared server on first use,
        // and clearing Received drops records left by earlier tests.
        win32::test::ResetTestHooks();
        win32::test::SetTimeZoneBias(-60);
        // The SYSTEMTIME fields are year 2024, month 3, weekday 2, day 5, 14:07:09.042 UTC. A bias
        // of -60 makes the local time 15:07.
        win32::test::SetSystemTimeNow(SYSTEMTIME{2024, 3, 2, 5, 14, 7, 9, 42});
        Server();
        Received().Clear();
    }
    void TearDown() override
    {
        g_Log.SetMode(LOG_MODE_DEBUGGER);
        // A test that turned the free instance off must not leave the shared server without one
        // for the next test.
        Server().SetKeepFreeInstance(true);
        win32::test::ResetTestHooks();
    }

    static Records& Received()
    {
        // A function-local static is built on first call and shared by every test in this process.
        static Records records;
        return records;
    }

    static win32::PipeServer& Server()
    {
        // Wrapping the server lets Start run in the static's constructor, so it runs exactly once
        // even when several tests call Server().
        struct Running {
            // Every record the server reads is handed to the shared collector.
            win32::PipeServer server{QLLOG_SERVER_NAME, kRecordSize, [](const std::string& r) { Received().Add(r); }};
            Running() { server.Start(); }
        };
        static Running running;
        return running.server;
    }
};

TEST_F(PipeLogger, RecordIsStampedLineNulAndZerosToFiveHundredTwelveBytes)
{
    EXPECT_EQ(QLLogWrite(kInOut, "GnSetLogLevel (2) - - + -"), 0);
    const auto records = Received().Await(1);
    ASSERT_EQ(records.size(), 1u);
    const std::string& record = records[0];
    ASSERT_EQ(record.size(), kRecordSize);
    const std::string text = TextOf(record);
    // Local time: the zone is an hour ahead of UTC.
    const std::regex line("2024-03-05 15:07:[0-9]{2}\\.[0-9]{3} " + std::to_string(GetCurrentProcessId()) +
                          " GnSetLogLevel \\(2\\) - - \\+ -");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    // Everything after the text, up to the 512th byte, must be NUL.
    EXPECT_EQ(record.find_first_not_of('\0', text.size()), std::string::npos);
}

TEST_F(PipeLogger, LongLineIsCutAt511AndPercentSignsArriveUnchanged)
{
    // 600 characters are cut to 511, leaving room for the NUL that ends the 512-byte record.
    const std::string longText(600, 'z');
    EXPECT_EQ(QLLogWrite(kInOut, longText.c_str()), 0);
    // Percent signs check that the text is sent as it stands and is never used as a format.
    EXPECT_EQ(QLLogWrite(kInOut, "GnInitFromFile (C:\\%d\\%s.xml) - - + -"), 0);
    const auto records = Received().Await(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(TextOf(records[0]).size(), 511u);
    EXPECT_EQ(records[0][511], '\0');
    const std::string second = TextOf(records[1]);
    // 37 is the length of the expected text. The stamp before it is not compared.
    EXPECT_EQ(second.substr(second.size() - 37), "GnInitFromFile (C:\\%d\\%s.xml) - - + -");
}

TEST_F(PipeLogger, CallLogInPipeModeSendsEachLineOnlyToThePipe)
{
    // Both modes are set, yet the test expects the line only at the pipe and nothing in the
    // debugger output.
    g_Log.SetMode(LOG_MODE_PIPE | LOG_MODE_DEBUGGER);
    g_Log.Print(0, "GnSetLogMode (%d) - - + -", 9);
    const auto records = Received().Await(1);
    ASSERT_EQ(records.size(), 1u);
    const std::string text = TextOf(records[0]);
    // 24 is the length of the expected call text after the stamp.
    EXPECT_EQ(text.substr(text.size() - 24), "GnSetLogMode (9) - - + -");
    EXPECT_TRUE(win32::test::TakeDebugOutput().empty());
}

TEST_F(PipeLogger, ServerWithoutAFreeInstanceDropsTheConnectionUntilItListensAgain)
{
    EXPECT_EQ(QLLogWrite(kInOut, "one"), 0);
    Server().SetKeepFreeInstance(false);
    // Polls until no pipe instance is free, so the next write finds none and gets -3.
    while (WaitNamedPipeA(kPipePath, 1)) {
        // The server closes its free instance on its own thread.
    }
    EXPECT_EQ(QLLogWrite(kInOut, "two"), -3);
    Server().SetKeepFreeInstance(true);
    // Blocks until the server offers an instance again, so the write of "three" can reconnect.
    ASSERT_TRUE(WaitNamedPipeA(kPipePath, NMPWAIT_WAIT_FOREVER));
    EXPECT_EQ(QLLogWrite(kInOut, "three"), 0);
    // Two records: "one" and "three". The write of "two" was lost.
    const auto records = Received().Await(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(TextOf(records[1]).substr(TextOf(records[1]).size() - 5), "three");
}

TEST_F(PipeLogger, RecordsOfManyThreadsArriveWhole)
{
    std::vector<std::thread> writers;
    // 4 threads × 25 writes = 100 records. Each must arrive as a whole 512-byte record whose text
    // matches one write, never a mix of two.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 25; ++i) QLLogWrite(kInOut, plat::Format("thread %d record %02d", t, i).c_str());
        });
    for (std::thread& writer : writers) writer.join();
    const auto records = Received().Await(100);
    ASSERT_EQ(records.size(), 100u);
    const std::regex line(".* [0-9]+ thread [0-3] record [0-9]{2}");
    for (const std::string& record : records) {
        EXPECT_EQ(record.size(), kRecordSize);
        EXPECT_TRUE(std::regex_match(TextOf(record), line)) << TextOf(record);
    }
}

}  // namespace
