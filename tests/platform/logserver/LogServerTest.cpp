/*
 * Runs the log server as a child process and talks to it over named pipes in fixed 512-byte
 * records. Each test waits for the server's ready line before connecting, and ends it with SIGTERM
 * expecting exit status 0. Records sent before the signal are then checked in the output file or
 * on the child's standard output. The server must store each record as one line, cut at 511 bytes,
 * and accept a new client once the previous one has closed.
 */
#include <windows.h>

#include "ChildProcess.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace {

// Before any test: the server, a child, finds its pipes through it.
const std::string kRoot = TestRoot();

// Every record on the pipe is this size; Record pads with zeros and always leaves the last byte
// zero.
constexpr size_t kRecord = 512;

std::string Record(const std::string& text)
{
    // Longer text is cut at 511 bytes so the record stays terminated; the 600-byte test line comes
    // back as its first 511.
    std::string record(kRecord, '\0');
    memcpy(record.data(), text.data(), std::min(text.size(), kRecord - 1));
    return record;
}

void Send(const char* path, const std::vector<std::string>& texts)
{
    // Blocks until a pipe instance is free, so a client that comes right after another waits
    // instead of failing.
    ASSERT_TRUE(WaitNamedPipeA(path, NMPWAIT_WAIT_FOREVER));
    const HANDLE pipe = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    for (const auto& text : texts) {
        const std::string record = Record(text);
        // The whole record in one write; the flush returns once the server has read it.
        EXPECT_TRUE(WriteFile(pipe, record.data(), kRecord, nullptr, nullptr));
        EXPECT_TRUE(FlushFileBuffers(pipe));
    }
    CloseHandle(pipe);
}

// The server announces itself once its pipe listens.
void AwaitReady(ChildProcess& server)
{
    const std::string line = server.ReadLine();
    EXPECT_NE(line.find("serving"), std::string::npos) << line;
}

// Ends the server the way a user does; it must exit cleanly.
void Stop(ChildProcess& server)
{
    kill(server.Pid(), SIGTERM);
    const int status = server.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(LogServer, StoresEachRecordAsALineAndAlwaysListens)
{
    std::filesystem::create_directories(kRoot);
    const std::string file = kRoot + "/records.log";
    // Drops output from an earlier run so the lines read below come from this one alone.
    remove(file.c_str());
    ChildProcess server({BRIMLO_LOGSERVER, "--pipe", "LogServerTestPipe", "--output", file});
    AwaitReady(server);
    const char* path = "\\\\.\\pipe\\LogServerTestPipe";
    const std::string longLine(600, 'y');
    // The second record holds backslashes and a %d that must come back unchanged, not formatted.
    Send(path, {"2024-03-05 14:07:09.042 4711 GnSetLogLevel (2) - - + -", "path C:\\%d\\x"});
    // A second client right after the first: a free instance is there again.
    Send(path, {longLine});
    Stop(server);
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"2024-03-05 14:07:09.042 4711 GnSetLogLevel (2) - - + -",
                                               "path C:\\%d\\x", longLine.substr(0, 511)}));
}

TEST(LogServer, PrintsRecordsWithoutAnOutputFile)
{
    ChildProcess server({BRIMLO_LOGSERVER, "--pipe", "PrintPipe"});
    AwaitReady(server);
    Send("\\\\.\\pipe\\PrintPipe", {"one", "two"});
    // Without --output each record is printed as a line on standard output, after the ready line.
    EXPECT_EQ(server.ReadLine(), "one");
    EXPECT_EQ(server.ReadLine(), "two");
    Stop(server);
}

TEST(LogServer, RefusesUnknownOptions)
{
    ChildProcess server({BRIMLO_LOGSERVER, "--bogus"});
    // An unknown option prints the usage text and exits with status 2.
    EXPECT_NE(server.ReadAll().find("usage:"), std::string::npos);
    const int status = server.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}

}  // namespace
