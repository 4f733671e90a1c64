// A child process with its standard input and output on pipes, for tests across processes.
#pragma once

#include <string>
#include <vector>

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    std::string ReadLine();
    std::string ReadAll();  // until the child closes its output
    void CloseInput();
    int Pid() const { return m_pid; }
    // The raw wait status.
    int Wait();

private:
    int m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};
