/*
 * Records each command as a text line: the decimal command, its parameters in hex, "->", and the
 * reply words in hex. Lines are kept in memory and also appended to a file when one is open. One
 * mutex guards OpenFile, Add and Lines.
 */
#include "board/Journal.h"

namespace board {
namespace {

void AppendHex(std::string& out, uint32_t v)
{
    char buf[12];
    std::snprintf(buf, sizeof buf, "%x", v);
    out += buf;
}

}  // namespace

Journal::~Journal()
{
    if (m_file) std::fclose(m_file);
}

bool Journal::OpenFile(const std::string& path)
{
    std::lock_guard lk(m_lock);
    // Opening a new file closes the previous one. The new file is opened for appending.
    if (m_file) std::fclose(m_file);
    m_file = std::fopen(path.c_str(), "a");
    return m_file != nullptr;
}

std::string Journal::Format(uint16_t command, const uint32_t* params, unsigned paramCount,
                            const std::vector<uint32_t>& reply)
{
    std::string line = std::to_string(command);
    for (unsigned i = 0; i < paramCount; ++i) {
        line += ' ';
        AppendHex(line, params[i]);
    }
    line += " ->";
    for (uint32_t w : reply) {
        line += ' ';
        AppendHex(line, w);
    }
    return line;
}

void Journal::Add(uint16_t command, const uint32_t* params, unsigned paramCount, const std::vector<uint32_t>& reply)
{
    // The line is formatted before the lock is taken.
    std::string line = Format(command, params, paramCount, reply);
    std::lock_guard lk(m_lock);
    if (m_file) {
        std::fprintf(m_file, "%s\n", line.c_str());
        // Each line is flushed, so the file stays complete if the process ends.
        std::fflush(m_file);
    }
    // When the store is full, the oldest half is dropped, so between kKeptLines/2 and kKeptLines
    // lines stay in memory.
    if (m_lines.size() == kKeptLines) {
        m_lines.erase(m_lines.begin(), m_lines.begin() + kKeptLines / 2);
    }
    m_lines.push_back(std::move(line));
}

std::vector<std::string> Journal::Lines() const
{
    std::lock_guard lk(m_lock);
    return m_lines;
}

}  // namespace board
