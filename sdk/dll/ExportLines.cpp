/*
 * Formats one call-log line into a log-line buffer and writes it only when its level does not
 * exceed the log's level.
 */
#include "ExportLines.h"

#include <cstdarg>

#include "TextBuffer.h"

void LogLine(int level, const char* format, ...)
{
    if (level > g_Log.GetLevel()) return;
    TextBuffer<KVRLog::kLineSize> line;
    va_list args;
    va_start(args, format);
    line.AppendFormatV(format, args);
    va_end(args);
    g_Log.Write(line.Text());
}
