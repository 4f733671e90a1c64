/*
 * Writes a record's text up to its first NUL, or the whole record if it has none, then a newline
 * and a flush, all under a mutex.
 */
#include "RecordWriter.h"

void RecordWriter::Write(const std::string& record)
{
    const std::string text = record.substr(0, record.find('\0'));
    std::lock_guard lk(m_lock);
    fwrite(text.data(), 1, text.size(), m_out);
    fputc('\n', m_out);
    fflush(m_out);
}
