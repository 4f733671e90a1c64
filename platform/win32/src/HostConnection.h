// This process's connection to its session host, started on first use: calls answered by replies,
// device-control completions, and the views the host maps and unmaps here on the kernel's behalf.
#pragma once

#include "session/Wire.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace win32 {

class HostConnection {
public:
    // The connection, made (and the host started) on the first call; nullptr when no host can be
    // reached.
    static HostConnection* Get();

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
    std::optional<session::Message> CallDeviceControl(const session::DeviceControlRecord& record, const void* in,
                                                      Completed completed);

private:
    explicit HostConnection(int socket);
    std::optional<session::Message> CallRaw(session::MessageKind kind, const void* record, size_t recordBytes,
                                            const void* tail, size_t tailBytes, Completed completed);
    void ReadLoop();
    void OnMapView(const session::Message& message);

    struct Waiter;
    struct State;
    const int m_socket;
    State& m_state;
};

}  // namespace win32
