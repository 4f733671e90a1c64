// The session's host log: standard error of a host its client started, emptied by each new host,
// with a time stamp on every line.
#pragma once

#include <string>
#include <sys/types.h>

namespace host {

class HostLog {
public:
    // When standard error is the log at path: empties it and sends every later line through a
    // stamping process of its own (which writes what a crashing host said to the last line).
    explicit HostLog(const std::string& path);
    // Waits until the stamping process has written every line.
    ~HostLog();
    HostLog(const HostLog&) = delete;
    HostLog& operator=(const HostLog&) = delete;

    // brimlo-host --stamp: copies standard input to standard error, each line after a time stamp.
    static int Stamp();

private:
    pid_t m_stamper = -1;
};

}  // namespace host
