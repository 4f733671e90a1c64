// The one frame of every exported function: the result starts at 0, the body runs under one handler,
// a failure raised anywhere below becomes the result (ApiExceptionFilter) and the exit line is written
// at the error level. Checks raise through RaiseApiError; nothing raised ever leaves the library.
// An export builds its ApiCall (name, log function number, line head and arguments), checks the board
// (CheckBoard) and then its arguments, and writes its lines through the call; exports/GnLog.cpp shows it.
#pragma once

#include <windows.h>

#include <new>
#include <tuple>
#include <type_traits>

#include "Log.h"

extern KVRLog g_Log;

// A failure raised below an export: the record of a non-continuable structured exception, carried
// as a C++ exception because the compilers of both targets lack __try/__except.
class ApiFailure {
public:
    explicit ApiFailure(DWORD code) : m_record{}, m_pointers{}
    {
        m_record.ExceptionCode = code;
        m_record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    }
    // The filter's view of it.
    EXCEPTION_POINTERS* Pointers()
    {
        m_pointers = {&m_record, nullptr};
        return &m_pointers;
    }

private:
    EXCEPTION_RECORD m_record;
    EXCEPTION_POINTERS m_pointers;
};

// Raises the Windows error code as an ApiFailure.
[[noreturn]] void RaiseApiError(DWORD code);

inline void CheckArg(bool valid)
{
    if (!valid) RaiseApiError(ERROR_INVALID_PARAMETER);
}

// A switch, a wait mode or a direction: 0 or 1.
inline void CheckSwitch(int value)
{
    CheckArg(value == 0 || value == 1);
}

// Always EXCEPTION_EXECUTE_HANDLER. Sets *result from the code (and the thread's last error for the
// codes an application looks up with GetLastError).
int ApiExceptionFilter(const char* exportName, EXCEPTION_POINTERS* exception, int* result);

// Level of the exit line after a raised failure.
int ErrorLogLevel(int funcNumber);

// One call-log line at a level; the head is the export's literal format, the tail is KVRLog's.
__attribute__((format(printf, 4, 5))) void LogCallLine(int level, KVRLog::Tail tail, int result,
                                                        const char* head, ...);

// Exit line at the export's own level with a head of its own (a getter prints what it read).
#define LOG_EXIT_WITH(funcNumber, result, head, ...) \
    LogCallLine(g_Log.GetFuncLevel(funcNumber), KVRLog::Tail::Exit, (result), head __VA_OPT__(, ) __VA_ARGS__)

// Tag: the exit line after a raised failure goes out at the export's own level, not the error level.
struct FailAtFuncLevel {};

// The call-log lines of one exported call: its name, log function number, and the head of its lines
// (name and arguments other than the board id, as a literal format) with the arguments.
template <class... Args>
class ApiCall {
    static_assert(((std::is_arithmetic_v<Args> || std::is_pointer_v<Args>) && ...),
                  "log arguments are numbers or pointers");

public:
    // An export that writes no line.
    explicit ApiCall(const char* name) : m_pszName(name) {}

    ApiCall(const char* name, int funcNumber, const char* head, Args... args)
        : m_pszName(name), m_nFunc(funcNumber), m_pszHead(head), m_Args(args...)
    {
    }

    ApiCall(FailAtFuncLevel, const char* name, int funcNumber, const char* head, Args... args)
        : ApiCall(name, funcNumber, head, args...)
    {
        m_bFailAtFuncLevel = true;
    }

    const char* Name() const { return m_pszName; }

    void Entry() const { Print(g_Log.GetFuncLevel(m_nFunc), KVRLog::Tail::Entry, 0); }
    void Exit(int result) const { Print(g_Log.GetFuncLevel(m_nFunc), KVRLog::Tail::Exit, result); }
    void ListedExit(int result) const { Print(g_Log.GetFuncLevel(m_nFunc), KVRLog::Tail::ListedExit, result); }

    void FailExit(int result) const
    {
        if (m_pszHead == nullptr) return;
        Print(m_bFailAtFuncLevel ? g_Log.GetFuncLevel(m_nFunc) : ErrorLogLevel(m_nFunc), KVRLog::Tail::Exit, result);
    }

private:
    void Print(int level, KVRLog::Tail tail, int result) const
    {
        if (m_pszHead == nullptr) return;
        std::apply(
            [&](auto... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
                LogCallLine(level, tail, result, m_pszHead, args...);
#pragma GCC diagnostic pop
            },
            m_Args);
    }

    const char* m_pszName;
    int m_nFunc = 0;
    const char* m_pszHead = nullptr;
    std::tuple<Args...> m_Args;
    bool m_bFailAtFuncLevel = false;
};

template <class Call, class Body>
auto RunExport(const Call& call, Body&& body) -> decltype(body())
{
    using Result = decltype(body());
    int result = 0;
    try {
        if constexpr (std::is_same_v<Result, int>)
            result = body();
        else
            return body();
    } catch (ApiFailure& failure) {
        ApiExceptionFilter(call.Name(), failure.Pointers(), &result);
        call.FailExit(result);
    } catch (const std::bad_alloc&) {
        ApiFailure failure(ERROR_NOT_ENOUGH_MEMORY);
        ApiExceptionFilter(call.Name(), failure.Pointers(), &result);
        call.FailExit(result);
    }
    // Functions whose result is no API result code (document handles, counts) give 0 after a failure.
    if constexpr (std::is_same_v<Result, int>)
        return result;
    else
        return Result{};
}
