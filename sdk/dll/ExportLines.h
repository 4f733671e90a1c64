// Call-log lines whose shape is not the common "head - - + -" / "head %d %d - -" of ApiCall.
#pragma once

#include <tuple>

#include "ExportFrame.h"

// A real value in a call-log line: "%.1f" beyond +-1.0, else "%1.3f"; picks between the two forms of
// a format that differ only there.
inline const char* RealForm(double value, const char* wide, const char* narrow)
{
    return (value > 1.0 || value < -1.0) ? wide : narrow;
}

// One call-log line from a literal format.
__attribute__((format(printf, 2, 3))) void LogLine(int level, const char* format, ...);

// The call of an export whose exit line after a raised failure is a whole format of its own: the
// arguments, then the result twice (for tails such as " %d, %d - -").
template <class... Args>
class FullLineCall {
public:
    FullLineCall(const char* name, int funcNumber, const char* failFormat, Args... args)
        : m_pszName(name), m_nFunc(funcNumber), m_pszFormat(failFormat), m_Args(args...)
    {
    }

    const char* Name() const { return m_pszName; }

    void FailExit(int result) const
    {
        std::apply(
            [&](auto... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
                LogLine(ErrorLogLevel(m_nFunc), m_pszFormat, args..., result, result);
#pragma GCC diagnostic pop
            },
            m_Args);
    }

private:
    const char* m_pszName;
    int m_nFunc;
    const char* m_pszFormat;
    std::tuple<Args...> m_Args;
};
