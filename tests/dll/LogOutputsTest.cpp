// The call log's outputs: line limits, the file record, and what each output receives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <windows.h>
#include "platform/Clock.h"
#include "win32/TestHooks.h"

#include "ExportFrame.h"

namespace {

// Reads the whole file behind a Windows-style path. A missing file reads as empty, so an empty
// result does not show whether the file exists.
std::string ReadHostFile(const std::string& windowsPath)
{
    std::ifstream in(win32::test::HostPath(windowsPath), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A log file path in the system directory, with no file left there by an earlier run.
std::string SystemPath(const char* name)
{
    char directory[MAX_PATH] = {};
    GetSystemDirectoryA(directory, MAX_PATH);
    const std::string path = std::string(directory) + "\\" + name;
    std::filesystem::remove(win32::test::HostPath(path));
    return path;
}

// These tests drive g_Log directly, with no export frame, so only what Print is given appears,
// with no entry or exit lines. SetUp switches all outputs off at level 0, and TearDown restores
// debugger output.
class LogOutputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::Clock::SetManual(true);
        win32::test::ResetTestHooks();
        win32::test::SetSystemTimeNow(SYSTEMTIME{2024, 3, 2, 5, 14, 7, 9, 42});
        g_Log.SetMode(0);
        g_Log.SetLevel(0);
    }
    void TearDown() override
    {
        g_Log.SetMode(LOG_MODE_DEBUGGER);
        g_Log.SetLevel(0);
        win32::test::ResetTestHooks();
    }
};

// Debugger and console keep 511 characters. The file record keeps 232 after its 22-character
// timestamp prefix, making it 22 + 232 + 1 = 255 bytes with its line end.
TEST_F(LogOutputs, LongLineIsCutAt511AndAt232InTheFileRecord)
{
    const std::string path = SystemPath("long.log");
    g_Log.SetFileName(path.c_str());
    g_Log.SetMode(LOG_MODE_DEBUGGER | LOG_MODE_FILE | LOG_MODE_CONSOLE);
    const std::string text(600, 'x');
    g_Log.Print(0, "%s", text.c_str());
    g_Log.SetMode(0);

    EXPECT_EQ(win32::test::TakeDebugOutput(), std::vector<std::string>{text.substr(0, 511) + "\n"});
    EXPECT_EQ(win32::test::TakeConsoleOutput(), std::vector<std::string>{text.substr(0, 511) + "\n"});
    EXPECT_EQ(ReadHostFile(path), "[2024/03/05|14:07:09] " + text.substr(0, 232) + "\n");
}

TEST_F(LogOutputs, ShortLineReachesEveryOutputOnceWithOneLineEnd)
{
    const std::string path = SystemPath("short.log");
    g_Log.SetFileName(path.c_str());
    g_Log.SetMode(LOG_MODE_DEBUGGER | LOG_MODE_FILE | LOG_MODE_CONSOLE);
    // The %d%s passed as an argument must come out literally, so each output writes the formatted
    // text without formatting it again.
    g_Log.Print(0, "GnTest (%d,%s) - - + -", 7, "%d%s");
    g_Log.SetMode(0);

    EXPECT_EQ(win32::test::TakeDebugOutput(), std::vector<std::string>{"GnTest (7,%d%s) - - + -\n"});
    EXPECT_EQ(win32::test::TakeConsoleOutput(), std::vector<std::string>{"GnTest (7,%d%s) - - + -\n"});
    EXPECT_EQ(ReadHostFile(path), "[2024/03/05|14:07:09] GnTest (7,%d%s) - - + -\n");
    // After SetMode(0), no console is left allocated.
    EXPECT_FALSE(win32::test::HasConsole());
}

// Opening the same file name again appends after the earlier record instead of replacing it.
TEST_F(LogOutputs, ExistingFileIsAppendedTo)
{
    const std::string path = SystemPath("append.log");
    g_Log.SetFileName(path.c_str());
    g_Log.SetMode(LOG_MODE_FILE);
    g_Log.Print(0, "first");
    g_Log.SetMode(0);
    g_Log.SetMode(LOG_MODE_FILE);
    g_Log.Print(0, "second");
    g_Log.SetMode(0);
    EXPECT_EQ(ReadHostFile(path), "[2024/03/05|14:07:09] first\n[2024/03/05|14:07:09] second\n");
}

// When the file cannot be opened, an error line with an extra line end goes to the debugger. Later
// lines also go to the debugger, although only the file bit was asked for.
TEST_F(LogOutputs, FileThatCannotBeOpenedTurnsTheDebuggerOn)
{
    g_Log.SetFileName("Z:\\no\\such\\dir\\x.log");
    g_Log.SetMode(LOG_MODE_FILE);
    EXPECT_EQ(win32::test::TakeDebugOutput(),
              std::vector<std::string>{"Error opening log file Z:\\no\\such\\dir\\x.log\n\n"});
    g_Log.Print(0, "after");
    EXPECT_EQ(win32::test::TakeDebugOutput(), std::vector<std::string>{"after\n"});
}

// With the pipe bit set, the debugger, console and file all receive nothing, and the file reads
// empty.
TEST_F(LogOutputs, PipeOutputSilencesTheOthers)
{
    const std::string path = SystemPath("pipe.log");
    g_Log.SetFileName(path.c_str());
    g_Log.SetMode(LOG_MODE_DEBUGGER | LOG_MODE_FILE | LOG_MODE_CONSOLE | LOG_MODE_PIPE);
    g_Log.Print(0, "to the pipe only");
    g_Log.SetMode(0);
    EXPECT_TRUE(win32::test::TakeDebugOutput().empty());
    EXPECT_TRUE(win32::test::TakeConsoleOutput().empty());
    EXPECT_EQ(ReadHostFile(path), "");
}

// Four writers print 300 lines each while the main thread switches files and modes 100 times.
// Every debugger line and file record must come out whole, with the literal %s%n, however the
// switches fall between them.
TEST_F(LogOutputs, LinesStayWholeWhileOutputsAreSwitchedAndFilesRenamed)
{
    const std::string first = SystemPath("switch-a.log");
    const std::string second = SystemPath("switch-b.log");
    g_Log.SetFileName(first.c_str());
    g_Log.SetMode(LOG_MODE_DEBUGGER | LOG_MODE_FILE);
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 300; ++i) g_Log.Print(0, "writer %d line %03d %s", t, i, "%s%n");
        });
    }
    for (int i = 0; i < 100; ++i) {
        // Odd i names the first file and even i the second. An i divisible by 3 leaves out the
        // debugger output.
        g_Log.SetFileName((i % 2 ? first : second).c_str());
        g_Log.SetMode(i % 3 ? LOG_MODE_DEBUGGER | LOG_MODE_FILE : LOG_MODE_FILE);
    }
    for (std::thread& writer : writers) writer.join();
    g_Log.SetMode(0);

    const std::regex line("writer [0-3] line [0-9]{3} %s%n\n");
    for (const std::string& shown : win32::test::TakeDebugOutput()) EXPECT_TRUE(std::regex_match(shown, line)) << shown;
    const std::regex record("\\[2024/03/05\\|14:07:09\\] writer [0-3] line [0-9]{3} %s%n");
    for (const std::string& path : {first, second}) {
        std::istringstream file(ReadHostFile(path));
        for (std::string text; std::getline(file, text);) EXPECT_TRUE(std::regex_match(text, record)) << text;
    }
}

// A line passes when its level is at most the global level, and -1 passes at any level.
TEST_F(LogOutputs, LevelPassesWhenNotAboveTheGlobalLevel)
{
    g_Log.SetMode(LOG_MODE_DEBUGGER);
    g_Log.SetLevel(2);
    g_Log.Print(2, "two");
    g_Log.Print(3, "three");
    g_Log.Print(-1, "always");
    EXPECT_EQ(win32::test::TakeDebugOutput(), (std::vector<std::string>{"two\n", "always\n"}));
}

}  // namespace
