// What the pulse-output exports on a channel mask share: the mask's channel list, and the lines of a
// call that prints a varying number of values (one head for two values, one for a single value).
#pragma once

#include <windows.h>

#include <span>

#include "ExportFrame.h"
#include "PmFrame.h"
#include "TextBuffer.h"

// The process's record of the pulse-output interpolation maps: the mask each map number was last
// bound to (by this process), whatever the board and module.
inline constexpr int kPmIxMapRecords = 128;
extern int g_PmIxMapMask[kPmIxMapRecords];

// The set bits 0 and 1 of a mask in ascending order.
class PmChannelList {
public:
    explicit PmChannelList(int mask)
    {
        for (int channel = 0; channel < kPmChannels; ++channel)
            if (mask & (1 << channel)) m_Channels[m_nCount++] = channel;
    }

    // The first count channels at most.
    PmChannelList First(int count) const
    {
        PmChannelList first(0);
        for (int i = 0; i < m_nCount && i < count; ++i) first.m_Channels[first.m_nCount++] = m_Channels[i];
        return first;
    }

    int Count() const { return m_nCount; }
    int operator[](int i) const { return m_Channels[i]; }
    std::span<const int> Span() const { return {m_Channels, static_cast<size_t>(m_nCount)}; }

private:
    int m_Channels[kPmChannels] = {};
    int m_nCount = 0;
};

// Lines whose head is formatted once from a literal format and the arguments; a null head writes no
// line at all. Otherwise as ApiCall.
class PmValueLines {
public:
    template <class... Args>
    PmValueLines(const char* name, int funcNumber, const char* head, Args... args)
        : m_pszName(name), m_nFunc(funcNumber), m_bLines(head != nullptr)
    {
        if (!m_bLines) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        m_Head.AppendFormat(head, args...);
#pragma GCC diagnostic pop
    }

    const char* Name() const { return m_pszName; }
    void Entry() const { Print(g_Log.GetFuncLevel(m_nFunc), KVRLog::Tail::Entry, 0); }
    void Exit(int result) const { Print(g_Log.GetFuncLevel(m_nFunc), KVRLog::Tail::Exit, result); }
    void FailExit(int result) const { Print(ErrorLogLevel(m_nFunc), KVRLog::Tail::Exit, result); }

private:
    void Print(int level, KVRLog::Tail tail, int result) const
    {
        if (m_bLines) LogCallLine(level, tail, result, "%s", m_Head.Text());
    }

    const char* m_pszName;
    int m_nFunc;
    bool m_bLines;
    TextBuffer<KVRLog::kLineSize> m_Head;
};
