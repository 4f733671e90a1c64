// The server end of a named pipe of the session (the clients use CreateFileA on "\\.\pipe\<name>").
// It keeps one free instance listening while told to, reads fixed-size records from every client
// and hands each whole record to the handler, on the server's own thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace win32 {

class PipeServer {
public:
    using RecordHandler = std::function<void(const std::string& record)>;

    PipeServer(std::string pipeName, size_t recordSize, RecordHandler onRecord);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // False when the pipe cannot be created; the server then does nothing.
    bool Start();
    // Closes the free instance and every connection.
    void Stop();
    // Off: the free instance goes away; connected clients are still served.
    void SetKeepFreeInstance(bool keep);
    size_t ConnectionCount() const;

private:
    struct State;
    void Run();
    std::unique_ptr<State> m_state;
};

}  // namespace win32
