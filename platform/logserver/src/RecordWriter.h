// Writes each log record as one line: its text up to the first NUL.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

class RecordWriter {
public:
    explicit RecordWriter(FILE* out) : m_out(out) {}
    void Write(const std::string& record);

private:
    std::mutex m_lock;
    FILE* m_out;
};
