#include <windows.h>

#include "Knobs.h"
#include "win32/TestHooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace {

// The console's output handle, while the process has a console; below the handle table's values.
const HANDLE kConsoleOutput = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x54));

std::mutex g_lock;
std::vector<std::string> g_debugOutput;
std::vector<std::string> g_consoleOutput;
std::vector<win32::test::BeepCall> g_beeps;
std::vector<win32::test::MessageBoxCall> g_messageBoxes;
bool g_hasConsole = false;
int g_messageBoxAnswer = 0;

// What a debugger would show: BRIMLO_DEBUG_OUTPUT names a file that each text is appended to, or is
// "-" for standard error. One write per text, so texts of several processes do not mix.
void ShowToDebugger(const char* text)
{
    const char* target = std::getenv("BRIMLO_DEBUG_OUTPUT");
    if (!target || !*target) return;
    const size_t length = strlen(text);
    if (strcmp(target, "-") == 0) {
        fwrite(text, 1, length, stderr);
        return;
    }
    const int fd = open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t n = write(fd, text, length);  // a failed write loses the text
    close(fd);
}

}  // namespace

void WINAPI OutputDebugStringA(LPCSTR text)
{
    const char* shown = text ? text : "";
    std::lock_guard lk(g_lock);
    g_debugOutput.emplace_back(shown);
    ShowToDebugger(shown);
}

BOOL WINAPI AllocConsole()
{
    std::lock_guard lk(g_lock);
    if (g_hasConsole) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    g_hasConsole = true;
    return TRUE;
}

BOOL WINAPI FreeConsole()
{
    std::lock_guard lk(g_lock);
    if (!g_hasConsole) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_hasConsole = false;
    return TRUE;
}

HANDLE WINAPI GetStdHandle(DWORD which)
{
    std::lock_guard lk(g_lock);
    if (which == STD_OUTPUT_HANDLE && g_hasConsole) return kConsoleOutput;
    return nullptr;
}

BOOL WINAPI WriteConsoleA(HANDLE console, const void* buffer, DWORD length, LPDWORD written, LPVOID)
{
    std::lock_guard lk(g_lock);
    if (console != kConsoleOutput || !g_hasConsole) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    g_consoleOutput.emplace_back(static_cast<const char*>(buffer), length);
    // The console is the terminal of the process's standard output; through stdio, so that the
    // lines keep their place among the program's own output.
    fwrite(buffer, 1, length, stdout);
    fflush(stdout);
    if (written) *written = length;
    return TRUE;
}

// There is no speaker: the tone is recorded and takes no time.
BOOL WINAPI Beep(DWORD frequency, DWORD duration)
{
    std::lock_guard lk(g_lock);
    g_beeps.push_back({frequency, duration});
    return TRUE;
}

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    std::lock_guard lk(g_lock);
    g_messageBoxes.push_back({text ? text : "", caption ? caption : "Error", type});
    if (g_messageBoxAnswer) return g_messageBoxAnswer;
    return (type & 0xF) == MB_YESNO ? IDYES : IDOK;
}

namespace win32 {

void knobs::ResetOutput()
{
    std::lock_guard lk(g_lock);
    g_debugOutput.clear();
    g_consoleOutput.clear();
    g_beeps.clear();
    g_messageBoxes.clear();
    g_hasConsole = false;
    g_messageBoxAnswer = 0;
}

std::vector<std::string> test::TakeDebugOutput()
{
    std::lock_guard lk(g_lock);
    return std::exchange(g_debugOutput, {});
}

std::vector<std::string> test::TakeConsoleOutput()
{
    std::lock_guard lk(g_lock);
    return std::exchange(g_consoleOutput, {});
}

bool test::HasConsole()
{
    std::lock_guard lk(g_lock);
    return g_hasConsole;
}

std::vector<test::BeepCall> test::TakeBeeps()
{
    std::lock_guard lk(g_lock);
    return std::exchange(g_beeps, {});
}

std::vector<test::MessageBoxCall> test::TakeMessageBoxes()
{
    std::lock_guard lk(g_lock);
    return std::exchange(g_messageBoxes, {});
}

void test::SetMessageBoxAnswer(int answer)
{
    std::lock_guard lk(g_lock);
    g_messageBoxAnswer = answer;
}

}  // namespace win32
