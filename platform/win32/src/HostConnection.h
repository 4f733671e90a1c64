// This process's connection to its session host, started on first use: calls answered by replies,
// device-control completions, and the views the host maps and unmaps here on the kernel's behalf.
// A connection whose host has gone, or that a forked child inherited, fails every call; it lives
// while something made on it (an open file, a named mapping) holds it.
#pragma once

#include "session/Channel.h"
#include "session/Wire.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace win32 {

class HostConnection {
public:
    // This process's connection, made (and the host started if none runs) on the first call, and
    // again on a call after its host has gone; nullptr when no host can be reached.
    static std::shared_ptr<HostConnection> Get();

    ~HostConnection();
    HostConnection(const HostConnection&) = delete;
    HostConnection& operator=(const HostConnection&) = delete;

    // Its host has gone (or it is another process's): every call fails.
    bool Gone();

    // Sends the call and waits for its Reply; nullopt when the host has gone.
    template <class Record>
    std::optional<session::Message> Call(session::MessageKind kind, const Record& record, const void* tail = nullptr,
                                         size_t tailBytes = 0)
    {
        return CallRaw(kind, &record, session::kRecordBytes<Record>, tail, tailBytes, {});
    }

    // A device control: completed(status, information, output bytes) runs once, before the Reply is
    // returned when the request completed during its dispatch, else later on the connection's thread
    // (or with STATUS_CANCELLED when the host goes).
    using Completed =
        std::function<void(int32_t status, uint64_t information, const unsigned char* bytes, size_t byteCount)>;
    // The dispatch status; STATUS_INVALID_HANDLE when the host has gone.
    int32_t CallDeviceControl(const session::DeviceControlRecord& record, const void* in, Completed completed);

private:
    HostConnection(int socket, session::Channel* channel);
    // Made in a process that has since forked: this process's copy is never used.
    bool Inherited() const;
    // Through the channel when it is free and the buffers fit; nullopt: take the socket.
    std::optional<int32_t> TryChannel(const session::DeviceControlRecord& record, const void* in,
                                      const Completed& completed);
    std::optional<session::Message> CallRaw(session::MessageKind kind, const void* record, size_t recordBytes,
                                            const void* tail, size_t tailBytes, Completed completed);
    void ReadLoop();
    // Takes one message if one is there and dispatches it; false once the host has gone. Not
    // blocking, it gives way to whoever is reading.
    bool ReadOne(bool block);
    void Dispatch(session::Message& message);
    void HostGone();
    // After a call failed: when for its host's going, says so on stderr, once for the connection.
    void TellIfHostGone();
    void OnMapView(const session::Message& message);
    void OnUnmapView(const session::Message& message);

    struct Waiter;
    struct State;
    const unsigned m_forkGeneration;  // of the process that made it
    const int m_socket;
    session::Channel* const m_channel;  // nullptr: none
    State& m_state;
};

}  // namespace win32
