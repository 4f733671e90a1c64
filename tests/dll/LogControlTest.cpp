// The log control exports and the debug hot keys, through the exported functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <windows.h>
#include "platform/Clock.h"
#include "platform/Format.h"
#include "win32/TestHooks.h"

#include "Brimlo.h"

namespace {

// Reads the whole file behind a Windows-style path through its host location. A file that cannot
// be opened reads as an empty string, and so does an empty file; exists, when given, tells the two
// apart.
std::string ReadHostFile(const std::string& windowsPath, bool* exists = nullptr)
{
    // Binary mode keeps line ends exactly as written, so expected strings compare byte for byte.
    std::ifstream in(win32::test::HostPath(windowsPath), std::ios::binary);
    if (exists != nullptr) *exists = in.good();
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The name GnSetLogMode gives the log file at the current (manual) time; no earlier run left it.
std::string LogFileName()
{
    // The directory, thread id and local time must match what GnSetLogMode uses at the moment of
    // its call. With SetUp's time of 2024-03-05 14:07:09.042 on thread 7, the name is
    // SDK-(00007)[2024-03-05-14-07-09-0042].log in the system directory. It only matches while the
    // manual clock has not been advanced between this call and GnSetLogMode.
    char directory[MAX_PATH] = {};
    GetSystemDirectoryA(directory, MAX_PATH);
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::string name =
        plat::Format("%s\\SDK-(%05d)[%02d-%02d-%02d-%02d-%02d-%02d-%04d].log", directory,
                     static_cast<int>(GetCurrentThreadId()), now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                     now.wSecond, now.wMilliseconds);
    // Removing the host copy first means anything read later was written by this run. The
    // Windows-style path is returned because callers read it back through ReadHostFile.
    std::filesystem::remove(win32::test::HostPath(name));
    return name;
}

// What the process writes to one of its standard descriptors while work runs.
std::string WrittenTo(int fd, const std::function<void()>& work)
{
    // Flushing every C stream first keeps output buffered before the capture out of the captured
    // text.
    fflush(nullptr);
    FILE* capture = std::tmpfile();
    // The original descriptor is kept in saved so it can be put back after work runs.
    const int saved = dup(fd);
    dup2(fileno(capture), fd);
    work();
    // The second flush pushes work's buffered output into the temporary file while fd still points
    // there. Restoring first would send that output to the real descriptor instead.
    fflush(nullptr);
    dup2(saved, fd);
    close(saved);
    // Reading starts again from the beginning of the temporary file. The loop appends 4096-byte
    // chunks until fread returns 0.
    rewind(capture);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, capture)) > 0;) text.append(buffer, n);
    fclose(capture);
    return text;
}

// Dispatches every message waiting in this thread's queue, so a key delivered just before is
// handled before the caller checks beeps or modes.
void PumpKeys()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Delivers a key message to this thread and handles it at once. The defaults model Alt held with
// the key already down. The hot-key test shows that a first press (wasDown false) or a key without
// Alt changes nothing.
void PressHotKey(WPARAM key, bool alt = true, bool wasDown = true)
{
    win32::test::DeliverKey(GetCurrentThreadId(), key, win32::test::KeyFlags(alt, wasDown, wasDown));
    PumpKeys();
}

class LogControl : public ::testing::Test {
protected:
    // The manual clock, the zero time-zone bias and the fixed system time keep local timestamps
    // and log file names at 2024-03-05 14:07:09 unless a test advances the clock.
    void SetUp() override
    {
        plat::Clock::SetManual(true);
        win32::test::ResetTestHooks();
        win32::test::SetTimeZoneBias(0);
        win32::test::SetSystemTimeNow(SYSTEMTIME{2024, 3, 2, 5, 14, 7, 9, 42});
        Reset();
    }
    void TearDown() override { Reset(); }

    // Puts the log back to debugger output at global level 0 and restores the listed function
    // numbers. It then empties the debugger and console captures so no test sees lines left by the
    // previous one. It runs in both SetUp and TearDown.
    static void Reset()
    {
        GnSetLogMode(LOG_MODE_DEBUGGER);
        GnSetLogLevel(0);
        for (int number : {2, 3, 4, 5, 6, 7, 8, 10, 13}) GnRestoreFuncLevel(number);
        win32::test::TakeDebugOutput();
        win32::test::TakeConsoleOutput();
    }

    // Returns and clears the captured debugger lines. Calls that ignore the result just discard
    // lines from earlier steps.
    static std::vector<std::string> Debug() { return win32::test::TakeDebugOutput(); }
};

// Every refused call returns -87 and sets last error 87. At global level 0 nothing is written; at
// level 1 only the exit line appears, with no entry line before it.
TEST_F(LogControl, RefusedCallsWriteOnlyTheFailureExitLine)
{
    int value = 0;
    // The null pointer is formatted with the same %p the log uses, because its printed form
    // depends on the platform.
    const std::string nullText = plat::Format("%p", static_cast<void*>(nullptr));
    struct Case {
        std::function<int()> call;
        std::string line;
    };
    const Case cases[] = {
        {[] { return GnSetLogMode(17); }, "GnSetLogMode (17) -87 -87 - -\n"},
        {[] { return GnSetLogMode(-1); }, "GnSetLogMode (-1) -87 -87 - -\n"},
        {[] { return GnGetLogMode(nullptr); }, "GnGetLogMode (" + nullText + ") -87 -87 - -\n"},
        {[] { return GnSetLogLevel(5); }, "GnSetLogLevel (5) -87 -87 - -\n"},
        {[] { return GnGetLogLevel(nullptr); }, "GnGetLogLevel (" + nullText + ") -87 -87 - -\n"},
        {[] { return GnSetFuncLevel(10, 6); }, "GnSetFuncLevel (10,6) -87 -87 - -\n"},
        {[] { return GnSetFuncLevel(10, -2); }, "GnSetFuncLevel (10,-2) -87 -87 - -\n"},
        {[] { return GnSetFuncLevel(600, 2); }, "GnSetFuncLevel (600,2) -87 -87 - -\n"},
        {[] { return GnRestoreFuncLevel(600); }, "GnRestoreFuncLevel (600) -87 -87 - -\n"},
        {[] { return GnGetFuncLevel(0, nullptr); }, "GnGetFuncLevel (0," + nullText + ") -87 -87 - -\n"},
        {[&] { return GnGetFuncLevel(-1, &value); },
         "GnGetFuncLevel (-1," + plat::Format("%p", static_cast<void*>(&value)) + ") -87 -87 - -\n"},
    };
    for (int level : {0, 1}) {
        ASSERT_EQ(GnSetLogLevel(level), 0);
        // Discarding GnSetLogLevel's own line leaves only the refused call's line to compare.
        Debug();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.line);
            // Clearing last error first means a stale 87 cannot make the check pass.
            SetLastError(0);
            EXPECT_EQ(c.call(), -87);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
            EXPECT_EQ(Debug(), level == 0 ? std::vector<std::string>{} : std::vector<std::string>{c.line});
        }
    }
}

// The entry line is judged at the level in force before the change, and the exit line at the level
// after it. Raising 0 to 3 writes only the exit line; lowering 3 to 0 writes only the entry line.
TEST_F(LogControl, LinesAreWrittenAtTheLevelsBeforeAndAfterTheChange)
{
    EXPECT_EQ(GnSetLogLevel(3), 0);
    EXPECT_EQ(Debug(), std::vector<std::string>{"GnSetLogLevel (3) 0 0 - -\n"});

    int level = -1;
    EXPECT_EQ(GnGetLogLevel(&level), 0);
    EXPECT_EQ(level, 3);
    // A getter's entry line shows the pointer argument, and its exit line shows the value read.
    EXPECT_EQ(Debug(), (std::vector<std::string>{"GnGetLogLevel (" + plat::Format("%p", &level) + ") - - + -\n",
                                                 "GnGetLogLevel (3) 0 0 - -\n"}));

    EXPECT_EQ(GnSetLogLevel(0), 0);
    EXPECT_EQ(Debug(), std::vector<std::string>{"GnSetLogLevel (0) - - + -\n"});
}

// Numbers 0 to 290 have defaults of 2, 3 or 4 only. Since 94 + 166 + 31 = 291, none of them
// defaults to 0, 1 or 5.
TEST_F(LogControl, FunctionLevelsDefaultSetAndRestore)
{
    int counts[6] = {};
    for (int number = 0; number <= 290; ++number) {
        int level = -2;
        ASSERT_EQ(GnGetFuncLevel(number, &level), 0);
        ASSERT_GE(level, 0);
        ASSERT_LE(level, 5);
        ++counts[level];
    }
    EXPECT_EQ(counts[2], 94);
    EXPECT_EQ(counts[3], 166);
    EXPECT_EQ(counts[4], 31);
    // The result is not checked here. Starting from -2, a level of 0 shows the call wrote a value
    // for every number from 291 to 599.
    for (int number = 291; number < 600; ++number) {
        int level = -2;
        GnGetFuncLevel(number, &level);
        ASSERT_EQ(level, 0) << number;
    }

    int level = 0;
    EXPECT_EQ(GnSetFuncLevel(13, 0), 0);
    GnGetFuncLevel(13, &level);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(GnRestoreFuncLevel(13), 0);
    GnGetFuncLevel(13, &level);
    EXPECT_EQ(level, 4);
    // -1 is accepted as a function level, while -2 is refused in the first test.
    EXPECT_EQ(GnSetFuncLevel(10, -1), 0);
    GnGetFuncLevel(10, &level);
    EXPECT_EQ(level, -1);
    // Restoring 599, a number with no default, succeeds and leaves it at 0.
    EXPECT_EQ(GnRestoreFuncLevel(599), 0);
    GnGetFuncLevel(599, &level);
    EXPECT_EQ(level, 0);
}

// Function number 2 decides whether GnSetLogMode's lines pass. At -1, the refused call's exit line
// is written even at global level 0. At 5, nothing at all is written at global level 4, whether
// the call is refused or succeeds.
TEST_F(LogControl, AlwaysLevelPassesAtGlobalZeroAndNeverLevelNowhere)
{
    GnSetFuncLevel(2, -1);
    Debug();
    EXPECT_EQ(GnSetLogMode(99), -87);
    EXPECT_EQ(Debug(), std::vector<std::string>{"GnSetLogMode (99) -87 -87 - -\n"});

    GnSetFuncLevel(2, 5);
    GnSetLogLevel(4);
    Debug();
    EXPECT_EQ(GnSetLogMode(99), -87);
    EXPECT_EQ(GnSetLogMode(LOG_MODE_DEBUGGER), 0);
    EXPECT_TRUE(Debug().empty());
}

// Each GnSetLogMode call builds a file name from the time of the call, so LogFileName must run at
// the same clock reading. The entry line goes to the outputs in force before the change, and the
// exit line to those after it.
TEST_F(LogControl, FileModeNamesANewFileForEveryCall)
{
    GnSetLogLevel(3);
    Debug();
    const std::string first = LogFileName();
    EXPECT_EQ(GnSetLogMode(LOG_MODE_FILE), 0);
    EXPECT_EQ(Debug(), std::vector<std::string>{"GnSetLogMode (2) - - + -\n"});
    // File records carry a [date|time] prefix that debugger lines do not have.
    EXPECT_EQ(ReadHostFile(first), "[2024/03/05|14:07:09] GnSetLogMode (2) 0 0 - -\n");
    EXPECT_EQ(std::filesystem::path(win32::test::HostPath(first)).filename(), first.substr(first.rfind('\\') + 1));

    // Advancing the manual clock changes the next name. The assert guards against both calls
    // naming the same file.
    plat::Clock::Advance(1'000'000);
    const std::string second = LogFileName();
    ASSERT_NE(first, second);
    EXPECT_EQ(GnSetLogMode(LOG_MODE_DEBUGGER), 0);
    bool exists = false;
    // Switching back to the debugger still creates the newly named file, which stays empty. The
    // entry line of that call is appended to the first file.
    EXPECT_EQ(ReadHostFile(second, &exists), "");
    EXPECT_TRUE(exists);
    EXPECT_EQ(ReadHostFile(first),
              "[2024/03/05|14:07:09] GnSetLogMode (2) 0 0 - -\n[2024/03/05|14:07:09] GnSetLogMode (1) - - + -\n");
    EXPECT_EQ(Debug(), std::vector<std::string>{"GnSetLogMode (1) 0 0 - -\n"});
}

// Mode 16 has neither the debugger bit 1 nor the console bit 4. The change frees the console, and
// the exit line reaches neither output.
TEST_F(LogControl, ConsoleModeAllocatesAndFreesTheConsole)
{
    GnSetLogLevel(3);
    EXPECT_EQ(GnSetLogMode(LOG_MODE_CONSOLE), 0);
    EXPECT_TRUE(win32::test::HasConsole());
    EXPECT_EQ(win32::test::TakeConsoleOutput(), std::vector<std::string>{"GnSetLogMode (4) 0 0 - -\n"});
    Debug();
    EXPECT_EQ(GnSetLogMode(16), 0);
    EXPECT_FALSE(win32::test::HasConsole());
    int mode = 0;
    EXPECT_EQ(GnGetLogMode(&mode), 0);
    EXPECT_EQ(mode, 16);
    EXPECT_TRUE(Debug().empty());
    // The entry line still went out through the console that was on before the change.
    EXPECT_EQ(win32::test::TakeConsoleOutput(), std::vector<std::string>{"GnSetLogMode (16) - - + -\n"});
}

// Console lines are also written to the process's standard output, so they can be captured from
// descriptor 1. The entry line of the switch back still shows, because the console is freed only
// after it.
TEST_F(LogControl, ConsoleLinesAppearOnStandardOutput)
{
    GnSetLogLevel(3);
    const std::string shown = WrittenTo(STDOUT_FILENO, [] {
        EXPECT_EQ(GnSetLogMode(LOG_MODE_CONSOLE), 0);
        EXPECT_EQ(GnSetLogMode(LOG_MODE_DEBUGGER), 0);
    });
    EXPECT_EQ(shown, "GnSetLogMode (4) 0 0 - -\nGnSetLogMode (1) - - + -\n");
}

// BRIMLO_DEBUG_OUTPUT shows the debugger output: in a file it names, or on standard error for "-".
TEST_F(LogControl, DebuggerLinesAppearWhereTheEnvironmentSays)
{
    // At level 3, one GnSetLogMode(LOG_MODE_DEBUGGER) call writes an entry line and an exit line.
    const std::string expected = "GnSetLogMode (1) - - + -\nGnSetLogMode (1) 0 0 - -\n";
    GnSetLogLevel(3);
    const auto logDebuggerMode = [] { EXPECT_EQ(GnSetLogMode(LOG_MODE_DEBUGGER), 0); };

    // BRIMLO_ROOT must be set for the test run. The file is removed first so it holds only this
    // test's lines.
    const std::string file = std::string(std::getenv("BRIMLO_ROOT")) + "/debugger.txt";
    std::filesystem::remove(file);
    setenv("BRIMLO_DEBUG_OUTPUT", file.c_str(), 1);
    logDebuggerMode();
    logDebuggerMode();
    std::ifstream in(file);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), expected + expected) << "appended, one line after the other";

    // "-" sends the same lines to standard error. Once the variable is unset, standard error
    // receives nothing.
    setenv("BRIMLO_DEBUG_OUTPUT", "-", 1);
    EXPECT_EQ(WrittenTo(STDERR_FILENO, logDebuggerMode), expected);
    unsetenv("BRIMLO_DEBUG_OUTPUT");
    EXPECT_EQ(WrittenTo(STDERR_FILENO, logDebuggerMode), "");
}

// F11 toggles console logging and F12 toggles pipe logging, each with its own beep. Pressing
// either key while the other output is on leaves the mode alone and gives the short 5000, 10 beep.
// Turning the console on also sets level 2, and turning it off keeps that level.
TEST_F(LogControl, HotKeysSwitchConsoleAndPipeLogging)
{
    int mode = 0;
    int level = 0;

    PressHotKey(VK_F11, true, false);  // first press: nothing
    PressHotKey(VK_F11, false, true);  // no Alt: nothing
    EXPECT_TRUE(win32::test::TakeBeeps().empty());

    PressHotKey(VK_F11);
    EXPECT_EQ(win32::test::TakeBeeps(), (std::vector<win32::test::BeepCall>{{10000, 50}}));
    GnGetLogMode(&mode);
    GnGetLogLevel(&level);
    EXPECT_EQ(mode, LOG_MODE_CONSOLE);
    EXPECT_EQ(level, 2);

    PressHotKey(VK_F12);
    EXPECT_EQ(win32::test::TakeBeeps(), (std::vector<win32::test::BeepCall>{{5000, 10}}));
    GnGetLogMode(&mode);
    EXPECT_EQ(mode, LOG_MODE_CONSOLE);

    PressHotKey(VK_F11);
    EXPECT_EQ(win32::test::TakeBeeps(), (std::vector<win32::test::BeepCall>{{3000, 50}}));
    GnGetLogMode(&mode);
    GnGetLogLevel(&level);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(level, 2);

    PressHotKey(VK_F12);
    EXPECT_EQ(win32::test::TakeBeeps(), (std::vector<win32::test::BeepCall>{{1000, 50}}));
    GnGetLogMode(&mode);
    EXPECT_EQ(mode, LOG_MODE_PIPE);
    PressHotKey(VK_F11);
    EXPECT_EQ(win32::test::TakeBeeps(), (std::vector<win32::test::BeepCall>{{5000, 10}}));
    PressHotKey(VK_F12);
    EXPECT_EQ(win32::test::TakeBeeps(), (std::vector<win32::test::BeepCall>{{300, 50}}));
    GnGetLogMode(&mode);
    EXPECT_EQ(mode, 0);
}

}  // namespace
