// Call log control: outputs, the global level and the level of single log function numbers.
#include "Brimlo.h"
#include "ExportFrame.h"
#include "TextBuffer.h"

namespace {

// GnSetLogMode accepts modes 0 through 16, both ends included.
constexpr int kMaxLogMode = 16;
// GnSetLogLevel accepts global levels 0 through 4.
constexpr int kMaxGlobalLevel = 4;
// GnSetFuncLevel accepts a per-function level from -1 through 5, so -1 is a level it can set.
constexpr int kMinFuncLevel = -1;
constexpr int kMaxFuncLevel = 5;

// A valid function number lies in 0 through KVRLog::kFuncCount - 1. Every export here that takes a
// function number runs this check before it touches g_Log.
void CheckFuncNumber(int number)
{
    CheckArg(number >= 0 && number < KVRLog::kFuncCount);
}

// SDK-(thread id)[local date and time].log in the system directory; a new name on every call.
TextBuffer<MAX_PATH> NewLogFileName()
{
    char systemDirectory[MAX_PATH] = {};
    GetSystemDirectoryA(systemDirectory, MAX_PATH);
    SYSTEMTIME now;
    GetLocalTime(&now);
    TextBuffer<MAX_PATH> name;
    // The thread id is padded to five digits, so thread 1234 prints as 01234. Each date and time
    // field is at least two digits wide, and the year prints in full because %02d only sets a
    // minimum width. Milliseconds take four digits, so 7 prints as 0007.
    name.AppendFormat("%s\\SDK-(%05d)[%02d-%02d-%02d-%02d-%02d-%02d-%04d].log", systemDirectory,
                      static_cast<int>(GetCurrentThreadId()), now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                      now.wSecond, now.wMilliseconds);
    return name;
}

}  // namespace

extern "C" BRIMLO_API int GnSetLogMode(int mode)
{
    const ApiCall call("GnSetLogMode", LF_GnSetLogMode, "GnSetLogMode (%d)", mode);
    return RunExport(call, [&] {
        // The entry line comes only after the mode has passed its check, so a mode of 17 or -1 is
        // refused before anything about it is logged as an entry.
        CheckArg(mode >= 0 && mode <= kMaxLogMode);
        call.Entry();
        // Each call makes a new file name, even when the mode does not change. The name is set
        // before the mode, so the new mode starts out with the new file already named.
        g_Log.SetFileName(NewLogFileName().Text());
        g_Log.SetMode(mode);
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetLogMode(int* mode)
{
    const ApiCall call("GnGetLogMode", LF_GnGetLogMode, "GnGetLogMode (%p)", mode);
    return RunExport(call, [&] {
        CheckArg(mode != nullptr);
        call.Entry();
        *mode = g_Log.GetMode();
        LOG_EXIT_WITH(LF_GnGetLogMode, 0, "GnGetLogMode (%d)", *mode);
        return 0;
    });
}

extern "C" BRIMLO_API int GnSetLogLevel(int level)
{
    const ApiCall call("GnSetLogLevel", LF_GnSetLogLevel, "GnSetLogLevel (%d)", level);
    return RunExport(call, [&] {
        // The level check comes before Entry, as in GnSetLogMode.
        CheckArg(level >= 0 && level <= kMaxGlobalLevel);
        call.Entry();
        g_Log.SetLevel(level);
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetLogLevel(int* level)
{
    const ApiCall call("GnGetLogLevel", LF_GnGetLogLevel, "GnGetLogLevel (%p)", level);
    return RunExport(call, [&] {
        CheckArg(level != nullptr);
        call.Entry();
        *level = g_Log.GetLevel();
        LOG_EXIT_WITH(LF_GnGetLogLevel, 0, "GnGetLogLevel (%d)", *level);
        return 0;
    });
}

extern "C" BRIMLO_API int GnSetFuncLevel(int funcNumber, int level)
{
    const ApiCall call("GnSetFuncLevel", LF_GnSetFuncLevel, "GnSetFuncLevel (%d,%d)", funcNumber, level);
    return RunExport(call, [&] {
        // The level is checked before the function number. When both are out of range, the failure
        // comes from the level check.
        CheckArg(level >= kMinFuncLevel && level <= kMaxFuncLevel);
        CheckFuncNumber(funcNumber);
        call.Entry();
        g_Log.SetFuncLevel(funcNumber, level);
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int GnRestoreFuncLevel(int funcNumber)
{
    const ApiCall call("GnRestoreFuncLevel", LF_GnRestoreFuncLevel, "GnRestoreFuncLevel (%d)", funcNumber);
    return RunExport(call, [&] {
        CheckFuncNumber(funcNumber);
        call.Entry();
        // The function number is the only argument; no level is given for the restore.
        g_Log.RestoreFuncLevel(funcNumber);
        call.Exit(0);
        return 0;
    });
}

extern "C" BRIMLO_API int GnGetFuncLevel(int funcNumber, int* level)
{
    const ApiCall call("GnGetFuncLevel", LF_GnGetFuncLevel, "GnGetFuncLevel (%d,%p)", funcNumber, level);
    return RunExport(call, [&] {
        CheckArg(level != nullptr);
        CheckFuncNumber(funcNumber);
        // The function number must be in range before g_Log is asked for its level.
        call.Entry();
        *level = g_Log.GetFuncLevel(funcNumber);
        LOG_EXIT_WITH(LF_GnGetFuncLevel, 0, "GnGetFuncLevel (%d,%d)", funcNumber, *level);
        return 0;
    });
}
