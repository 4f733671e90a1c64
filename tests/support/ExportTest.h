// A loaded machine for tests through the library's exports: fresh test hooks, the call log going to the
// debugger at level 4 for the test and off after it, and the readers of what a call did.
#pragma once

#include <windows.h>
#include "win32/TestHooks.h"

#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinEnvMgr.h"
#include "LoadedBoardTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace brimlo::testing {

// A call that must be refused: its result, and the last error it sets (0: left as it was).
struct Refusal {
    const char* what;
    std::function<int()> call;
    int result;
    DWORD lastError = 0;
};

class ExportTest : public LoadedBoardTest {
protected:
    static constexpr int kBoard = 0;
    static constexpr int kAbsentBoard = 5;  // a board id the machine does not have

    void SetUp() override
    {
        win32::test::ResetTestHooks();
        LoadedBoardTest::SetUp();
        if (HasFatalFailure()) return;
        g_Log.SetMode(LOG_MODE_DEBUGGER);
        g_Log.SetLevel(4);
        Lines();
    }

    void TearDown() override
    {
        win32::test::SetSleepObserver(nullptr);  // an observer may hold the finished test
        g_Log.SetLevel(0);
        LoadedBoardTest::TearDown();
    }

    // The call-log lines written since the last read.
    static std::vector<std::string> Lines() { return win32::test::TakeDebugOutput(); }

    // The DSP journals a command just after acknowledging it: settle before reading.
    std::vector<std::string> JournalLines(size_t card = 0)
    {
        Card(card).Settle();
        return Card(card).CommandJournal().Lines();
    }

    // The last command the DSP journalled; empty when none.
    std::string LastJournal(size_t card = 0)
    {
        const std::vector<std::string> lines = JournalLines(card);
        return lines.empty() ? std::string() : lines.back();
    }

    // The journalled lines of one command, by its number.
    std::vector<std::string> Journal(const std::string& command)
    {
        std::vector<std::string> lines;
        for (const std::string& line : JournalLines())
            if (line.rfind(command + " ", 0) == 0) lines.push_back(line);
        return lines;
    }

    size_t DspCommands() { return JournalLines().size(); }

    // Each call returns its result and sets its last error, and none reaches the DSP.
    void ExpectRefused(const std::vector<Refusal>& cases)
    {
        const size_t commands = DspCommands();
        for (const Refusal& c : cases) {
            SCOPED_TRACE(c.what);
            SetLastError(0);
            EXPECT_EQ(c.call(), c.result);
            EXPECT_EQ(GetLastError(), c.lastError);
        }
        EXPECT_EQ(DspCommands(), commands);
    }

    // Servo on through the export; its lines are read away.
    void ServoOn(int axis)
    {
        ASSERT_EQ(Stepping([axis] { return GnSetServoOn(kBoard, axis, 1); }), 0);
        Lines();
    }

    // The shared block outlives a test: these put back its initial values on board kBoard.
    static void ClearEmergencies()
    {
        for (int axis = 0; axis < kAxes; ++axis) g_EnvMgr.SetEmergency(axis, 0);
    }

    static void ResetUnitDist()
    {
        for (int axis = 0; axis < kAxes; ++axis) g_EnvMgr.SetUnitDist(kBoard, axis, 1.0);
    }

    static void ResetUnitSpeed()
    {
        for (int axis = 0; axis < kAxes; ++axis) g_EnvMgr.SetUnitSpeed(kBoard, axis, 1.0);
    }

private:
    static constexpr int kAxes = 32;
};

}  // namespace brimlo::testing
