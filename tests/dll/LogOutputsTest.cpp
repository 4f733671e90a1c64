// The call log's outputs: line limits, the file record, and what each output receives.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>
#include "platform/Clock.h"
#include "win32/TestHooks.h"

#include "ExportFrame.h"

namespace {

std::string ReadHostFile(const std::string& windowsPath)
{
    std::ifstream in(win32::test::HostPath(windowsPath), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string SystemPath(const char* name)
{
    char directory[MAX_PATH] = {};
    GetSystemDirectoryA(directory, MAX_PATH);
    return std::string(directory) + "\\" + name;
}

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
    g_Log.Print(0, "GnTest (%d,%s) - - + -", 7, "%d%s");
    g_Log.SetMode(0);

    EXPECT_EQ(win32::test::TakeDebugOutput(), std::vector<std::string>{"GnTest (7,%d%s) - - + -\n"});
    EXPECT_EQ(win32::test::TakeConsoleOutput(), std::vector<std::string>{"GnTest (7,%d%s) - - + -\n"});
    EXPECT_EQ(ReadHostFile(path), "[2024/03/05|14:07:09] GnTest (7,%d%s) - - + -\n");
    EXPECT_FALSE(win32::test::HasConsole());
}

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

TEST_F(LogOutputs, FileThatCannotBeOpenedTurnsTheDebuggerOn)
{
    g_Log.SetFileName("Z:\\no\\such\\dir\\x.log");
    g_Log.SetMode(LOG_MODE_FILE);
    EXPECT_EQ(win32::test::TakeDebugOutput(),
              std::vector<std::string>{"Error opening log file Z:\\no\\such\\dir\\x.log\n\n"});
    g_Log.Print(0, "after");
    EXPECT_EQ(win32::test::TakeDebugOutput(), std::vector<std::string>{"after\n"});
}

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
