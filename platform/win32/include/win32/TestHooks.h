// Test controls and captures of the Win32 stand-in. Tests include this next to <windows.h>:
//
//   win32::test::ResetTestHooks();                       // in SetUp: knobs off, captures empty
//   win32::test::SetTickOffset(0xFFFFF000u);             // timeGetTime() close to its wrap
//   win32::test::FailDeviceIoControl(ERROR_GEN_FAILURE); // the next DeviceIoControl fails with 31
//   ... call the code under test ...
//   EXPECT_EQ(win32::test::TakeDebugOutput(), (std::vector<std::string>{"line\n"}));
//
// Knobs stay set until changed or reset; Take* functions return a capture and clear it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace win32::test {

void ResetTestHooks();

// Time (all on plat::Clock)
void SetTickOffset(DWORD milliseconds);        // added to timeGetTime() and GetTickCount()
void SetSystemTimeNow(const SYSTEMTIME& utc);  // the wall clock reads utc now, then runs on
void SetTimeZoneBias(LONG minutes);            // local = UTC - minutes (TIME_ZONE_INFORMATION::Bias)
// Runs at the start of each Sleep, whose end is already fixed: advancing the manual clock by the
// milliseconds given ends that sleep.
void SetSleepObserver(std::function<void(DWORD milliseconds)> observer);

// Debugger output, console, beeps, message boxes
std::vector<std::string> TakeDebugOutput();    // one entry per OutputDebugStringA
std::vector<std::string> TakeConsoleOutput();  // one entry per WriteConsoleA
bool HasConsole();
struct BeepCall {
    DWORD frequency;
    DWORD duration;
    bool operator==(const BeepCall&) const = default;
};
std::vector<BeepCall> TakeBeeps();
struct MessageBoxCall {
    std::string text;
    std::string caption;
    UINT type;
};
std::vector<MessageBoxCall> TakeMessageBoxes();
void SetMessageBoxAnswer(int answer);  // 0: IDOK (IDYES for MB_YESNO)

// Process
struct ExecutionStateCall {
    DWORD threadId;
    EXECUTION_STATE flags;
    bool operator==(const ExecutionStateCall&) const = default;
};
std::vector<ExecutionStateCall> TakeExecutionStates();
void FailSocketStartup(bool fail);  // WSAStartup (and AfxSocketInit) fail while set

// Device discovery and device I/O. A member index is a position in SetupDiEnumDeviceInterfaces.
void FailClassDevs(DWORD error);  // SetupDiGetClassDevsA fails with error
enum class DetailCall { SizeQuery, Read };
void FailInterfaceDetail(DWORD memberIndex, DetailCall call, DWORD error = ERROR_GEN_FAILURE);
void FailDeviceOpen(DWORD memberIndex, DWORD error = ERROR_FILE_NOT_FOUND);  // CreateFileA on its path
// The next `times` DeviceIoControl calls (every call when negative) fail with error without
// reaching the driver: ERROR_GEN_FAILURE, ERROR_NOT_READY, ERROR_CANCELLED...
void FailDeviceIoControl(DWORD error, int times = 1);

// Messages and keyboard hooks
// Queues the key message (vk, lParam as WH_KEYBOARD sees it: bit 29 Alt, bit 30 previous state,
// bit 31 transition) on the thread; its keyboard hooks run when it takes the message.
BOOL DeliverKey(DWORD threadId, WPARAM vk, LPARAM flags);
LPARAM KeyFlags(bool alt, bool wasDown, bool releasing);
unsigned DispatchCount();  // DispatchMessageA calls of the process

// Files: the host path a Windows path maps to.
std::string HostPath(const std::string& windowsPath);

// Version resources: the bytes a file needs to carry the version (write them into any file).
std::string VersionResourceBytes(WORD major, WORD minor, WORD build, WORD revision);

}  // namespace win32::test
