// Call-log lines whose shape is not the common "head - - + -" / "head %d %d - -" of ApiCall.
#pragma once

#include <tuple>

#include "ExportFrame.h"
#include "TextBuffer.h"

// A real value in a call-log line: "%.1f" beyond +-1.0, else "%1.3f"; picks between the two forms of
// a format that differ only there.
inline const char* RealForm(double value, const char* wide, const char* narrow)
{
    return (value > 1.0 || value < -1.0) ? wide : narrow;
}

// The head of a line built from lists: "<name> (<number>,[" and the values the export appends, each
// value cut at 19 characters and the whole at 511. Built text, never a format.
class ListHead {
public:
    static constexpr size_t kTokenSize = 20;

    ListHead(const char* name, int number) { m_Text.AppendFormat("%s (%d,[", name, number); }

    void Axes(int count, const int* axes)
    {
        for (int i = 0; i < count; ++i) Int(i, axes[i]);
    }

    void Int(int index, int value)
    {
        TextBuffer<kTokenSize> token;
        token.AppendFormat("%d", value);
        Token(index, token);
    }

    void Real(int index, double value)
    {
        TextBuffer<kTokenSize> token;
        token.AppendFormat(RealForm(value, "%.1f", "%1.3f"), value);
        Token(index, token);
    }

    void Text(const char* text) { m_Text.Append(text); }
    const char* Head() const { return m_Text.Text(); }

private:
    void Token(int index, const TextBuffer<kTokenSize>& token)
    {
        if (index > 0) m_Text.Append(",");
        m_Text.Append(token.Text());
    }

    TextBuffer<KVRLog::kLineSize> m_Text;
};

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

    FullLineCall(FailAtFuncLevel, const char* name, int funcNumber, const char* failFormat, Args... args)
        : FullLineCall(name, funcNumber, failFormat, args...)
    {
        m_bFailAtFuncLevel = true;
    }

    const char* Name() const { return m_pszName; }

    void FailExit(int result) const
    {
        const int level = m_bFailAtFuncLevel ? g_Log.GetFuncLevel(m_nFunc) : ErrorLogLevel(m_nFunc);
        std::apply(
            [&](auto... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
                LogLine(level, m_pszFormat, args..., result, result);
#pragma GCC diagnostic pop
            },
            m_Args);
    }

private:
    const char* m_pszName;
    int m_nFunc;
    const char* m_pszFormat;
    std::tuple<Args...> m_Args;
    bool m_bFailAtFuncLevel = false;
};
