// The pipe logger's registry settings and its records at the log server, across real processes:
// each probe has the library loaded, the log server is brimlo_logserver.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "ChildProcess.h"

namespace {

// The settings live under this key in HKEY_CURRENT_USER. Values written here stay in the registry
// after the test, so later probes and later tests see them.
constexpr char kKey[] = "Software\\TELVARO_Log\\TELVARO_Log";

// Starts the probe with a single command, takes the first line it prints, and only then waits for
// it to exit. An exit code other than 0 fails the calling test, but the line is still returned.
std::string RunProbe(const std::string& command)
{
    ChildProcess probe(BRIMLO_PROBE, {command});
    const std::string line = probe.ReadLine();
    EXPECT_EQ(probe.Finish(), 0);
    return line;
}

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

DWORD ReadDword(HKEY key, const char* name)
{
    // If the query fails, this value comes back unchanged, so the caller's comparison fails as
    // well as the EXPECT here.
    DWORD value = 0xDEAD;
    DWORD size = sizeof(value);
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    return value;
}

void WriteDword(const char* name, DWORD value)
{
    HKEY key = nullptr;
    // In a void helper, ASSERT only leaves this function. The test keeps running without the value
    // having been written.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_WRITE, &key), ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

TEST(PipeLogServer, FirstLoadWritesTheDefaultSettings)
{
    // The probe loads the library. The checks below expect that load to have created the key with
    // these three values.
    RunProbe("levels");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(ReadDword(key, "LoggingDisabled"), 0u);
    EXPECT_EQ(ReadDword(key, "OutputSizeLimitKB"), 0u);
    char destination[260] = {};
    DWORD size = sizeof(destination);
    EXPECT_EQ(RegQueryValueExA(key, "DestinationName", nullptr, nullptr, reinterpret_cast<BYTE*>(destination), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(destination, "TELVARO_Log.log");
    RegCloseKey(key);
}

TEST(PipeLogServer, ServerGetsOneRecordPerLineUnlessLoggingIsDisabled)
{
    RunProbe("levels");
    // getenv returns null when BRIMLO_ROOT is unset, and std::string cannot be built from null, so
    // the variable must be set.
    const std::string file = std::string(getenv("BRIMLO_ROOT")) + "/pipe-records.log";
    // Removes any file from an earlier run, so the line count below covers only this server.
    std::remove(file.c_str());
    ChildProcess server(BRIMLO_LOGSERVER, {"--output", file}, 2);
    // Waits for the server to report that it is serving, so that the pipe exists before the first
    // probe logs.
    ASSERT_NE(server.ReadLine().find("serving"), std::string::npos);

    EXPECT_EQ(RunProbe("pipe-log"), "done");
    // The runs go enabled, disabled, enabled. Setting the value back to 0 also leaves the key as
    // the other tests expect.
    WriteDword("LoggingDisabled", 1);
    EXPECT_EQ(RunProbe("pipe-log"), "done");
    WriteDword("LoggingDisabled", 0);
    EXPECT_EQ(RunProbe("pipe-log"), "done");

    kill(server.Pid(), SIGTERM);
    EXPECT_EQ(server.Finish(), 0);
    // Each probe's pipe logger waited until the server had read its record, so all are in the file.
    const std::regex line("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} [0-9]+ "
                          "GnSetLogLevel \\(3\\) 0 0 - -");
    const std::vector<std::string> lines = Lines(file);
    // Two lines, from the first and third probes; the disabled run sent nothing.
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& text : lines) EXPECT_TRUE(std::regex_match(text, line)) << text;
}

}  // namespace
