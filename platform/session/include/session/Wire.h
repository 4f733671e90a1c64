// Sending and receiving one message on a SOCK_SEQPACKET socket, with every size checked.
#pragma once

#include "session/Protocol.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace session {

// A received file descriptor, closed with its owner unless taken.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : m_fd(other.Take()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    int Get() const { return m_fd; }
    int Take();

private:
    int m_fd = -1;
};

struct Message {
    MessageKind kind = MessageKind::Count;
    uint64_t call = 0;
    std::vector<unsigned char> payload;  // the record, then the tail
    Descriptor descriptor;

    template <class Record>
    Record Get() const
    {
        Record r{};
        if constexpr (kRecordBytes<Record> > 0) std::memcpy(&r, payload.data(), sizeof r);
        return r;
    }
    const unsigned char* Tail() const { return payload.data() + kKinds[static_cast<size_t>(kind)].recordBytes; }
    size_t TailBytes() const { return payload.size() - kKinds[static_cast<size_t>(kind)].recordBytes; }
    std::string TailText() const { return std::string(reinterpret_cast<const char*>(Tail()), TailBytes()); }
};

enum class Received {
    Message,
    Closed,     // the peer has gone
    Malformed,  // sizes that do not add up, an unknown kind, a truncated record, more than one descriptor
    Nothing,    // none waiting (only when not blocking)
};

// Checks the kind's record size against the arrival; the caller checks what the tail must hold.
Received ReceiveMessage(int socket, Message& message, bool block = true);

// Waiting sides poll a bounded time before they block: back-to-back calls then take a round
// trip without a sleep and wake-up, and an idle side costs nothing.
constexpr auto kSpinBeforeBlocking = std::chrono::microseconds(50);

// Receives the next message, polling for up to kSpinBeforeBlocking before it blocks.
Received ReceiveSpinning(int socket, Message& message);

// False when the peer has gone. fd < 0: no descriptor.
bool SendMessage(int socket, MessageKind kind, uint64_t call, const void* record, size_t recordBytes,
                 const void* tail = nullptr, size_t tailBytes = 0, int fd = -1);

enum class Sent {
    Whole,
    Later,   // the socket has no room now
    Failed,  // the peer has gone
};

// One encoded message (header, record, tail), never waiting for room.
Sent SendWithoutWaiting(int socket, const void* bytes, size_t count, int fd = -1);

template <class Record>
bool Send(int socket, MessageKind kind, uint64_t call, const Record& record, const void* tail = nullptr,
          size_t tailBytes = 0, int fd = -1)
{
    return SendMessage(socket, kind, call, &record, kRecordBytes<Record>, tail, tailBytes, fd);
}

}  // namespace session
