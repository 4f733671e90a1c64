/*
 * Drops messages above the channel's level, formats the rest into a std::string, and prints them
 * behind the prefix.
 */
#include "kit/Trace.h"

#include "platform/Format.h"

#include <cstdarg>
#include <string>

namespace kit {

void TraceChannel::Write(ULONG level, const char* format, ...)
{
    if (level > m_level) return;
    va_list ap;
    va_start(ap, format);
    const std::string text = plat::VFormat(format, ap);
    va_end(ap);
    DbgPrint("%s: %s", m_prefix, text.c_str());
}

}  // namespace kit
