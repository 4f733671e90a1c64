// The messages for one peer, queued by any thread and sent by the peer's own thread without ever
// blocking: a peer that stops reading fills its queue, not a sender's time. The queue is bounded;
// a message that does not fit is refused and the peer is to be dropped.
#pragma once

#include "session/Wire.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace session {

class Outbox {
public:
    // limitBytes: what may wait for the peer, messages and their bookkeeping.
    Outbox(int socket, size_t limitBytes);
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Queues a message (fd, if any, is duplicated); false when the queue is full or the message
    // beyond a message's size. After Close a message is dropped.
    bool Post(MessageKind kind, uint64_t call, const void* record, size_t recordBytes, const void* tail = nullptr,
              size_t tailBytes = 0, int fd = -1);
    template <class Record>
    bool Post(MessageKind kind, uint64_t call, const Record& record, const void* tail = nullptr, size_t tailBytes = 0,
              int fd = -1)
    {
        return Post(kind, call, &record, kRecordBytes<Record>, tail, tailBytes, fd);
    }

    // Sends what the socket takes now; false when the peer has gone.
    bool Flush();
    bool Pending();
    // Readable when a message was posted since it was last cleared; Clear() clears it.
    int Signal() const { return m_signal; }
    void Clear();
    // Drops what waits and every later message.
    void Close();
    // What waits in every outbox of the process, messages and their bookkeeping.
    static size_t QueuedBytesOfAll() { return s_queuedBytesOfAll.load(); }

private:
    struct Queued {
        std::vector<unsigned char> bytes;  // header, record, tail
        Descriptor descriptor;
    };

    // Takes queued bytes off this outbox's count and the process's; m_lock held.
    void Dequeued(size_t bytes);

    static std::atomic<size_t> s_queuedBytesOfAll;

    const int m_socket;
    const size_t m_limitBytes;
    const int m_signal;  // eventfd
    std::mutex m_lock;
    std::deque<Queued> m_queue;
    size_t m_bytes = 0;
    bool m_closed = false;
};

}  // namespace session
