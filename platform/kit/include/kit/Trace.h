// A trace channel: printf lines at a level, written to the debugger output behind the channel's
// prefix while the level does not exceed the channel's.
#pragma once

#include <wdm.h>

namespace kit {

class TraceChannel {
public:
    explicit TraceChannel(const char* prefix, ULONG level = kAll) : m_prefix(prefix), m_level(level) {}

    void SetLevel(ULONG level) { m_level = level; }
    void Write(ULONG level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    static constexpr ULONG kAll = 0xFFFFFFFF;

private:
    const char* m_prefix;
    ULONG m_level;
};

}  // namespace kit
