#include "kit/Trace.h"

#include <stdarg.h>
#include <stdio.h>

namespace kit {

void TraceChannel::Write(ULONG level, const char* format, ...)
{
    if (level > m_level) return;
    // The debugger takes at most 512 bytes of a line.
    char text[512];
    va_list ap;
    va_start(ap, format);
    const int length = _vsnprintf(text, sizeof text - 1, format, ap);
    va_end(ap);
    text[length < 0 ? sizeof text - 1 : static_cast<size_t>(length)] = '\0';
    DbgPrint("%s: %s", m_prefix, text);
}

}  // namespace kit
