/*
 * Post encodes each message into one buffer under the lock. It counts the message's size plus a
 * fixed overhead against this outbox's limit and against a total for the process, then signals the
 * eventfd. Flush sends from the front without waiting and stops at the first message the socket
 * cannot take, so messages leave in the order posted.
 */
#include "session/Outbox.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

namespace session {
namespace {

// What a queued message costs beyond its bytes: the queue's entry and the buffer's allocation.
constexpr size_t kQueuedOverheadBytes = 128;

}  // namespace

std::atomic<size_t> Outbox::s_queuedBytesOfAll{0};

// Non-blocking, so Clear returns at once when nothing was posted; m_signal is -1 if eventfd fails.
Outbox::Outbox(int socket, size_t limitBytes)
    : m_socket(socket), m_limitBytes(limitBytes), m_signal(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

Outbox::~Outbox()
{
    s_queuedBytesOfAll -= m_bytes;
    if (m_signal >= 0) close(m_signal);
}

void Outbox::Dequeued(size_t bytes)
{
    m_bytes -= bytes;
    s_queuedBytesOfAll -= bytes;
}

bool Outbox::Post(MessageKind kind, uint64_t call, const void* record, size_t recordBytes, const void* tail,
                  size_t tailBytes, int fd)
{
    if (recordBytes + tailBytes > kMaxPayloadBytes) return false;
    const MessageHeader header{static_cast<uint32_t>(kind), static_cast<uint32_t>(recordBytes + tailBytes), call};
    const size_t bytes = sizeof header + recordBytes + tailBytes;
    {
        std::lock_guard lk(m_lock);
        // After Close a message is dropped uncounted, yet Post returns true.
        if (m_closed) return true;
        // Example: with limit 1024 and 900 bytes waiting, a 24-byte message costs 24 + 128, which
        // gives 1052 and is refused.
        if (m_bytes + bytes + kQueuedOverheadBytes > m_limitBytes) return false;
        Queued& queued = m_queue.emplace_back();
        queued.bytes.resize(bytes);
        unsigned char* at = queued.bytes.data();
        std::memcpy(at, &header, sizeof header);
        if (recordBytes > 0) std::memcpy(at + sizeof header, record, recordBytes);
        if (tailBytes > 0) std::memcpy(at + sizeof header + recordBytes, tail, tailBytes);
        if (fd >= 0) queued.descriptor = Descriptor(dup(fd));
        m_bytes += bytes + kQueuedOverheadBytes;
        s_queuedBytesOfAll += bytes + kQueuedOverheadBytes;
    }
    // The eventfd adds up the posts; a single read in Clear resets the count to zero.
    const uint64_t one = 1;
    while (write(m_signal, &one, sizeof one) < 0 && errno == EINTR) {
    }
    return true;
}

bool Outbox::Flush()
{
    std::lock_guard lk(m_lock);
    while (!m_queue.empty()) {
        Queued& queued = m_queue.front();
        const Sent sent = SendWithoutWaiting(m_socket, queued.bytes.data(), queued.bytes.size(), queued.descriptor.Get());
        // The message stays at the front and is sent first by the next Flush.
        if (sent == Sent::Later) return true;
        if (sent == Sent::Failed) return false;
        Dequeued(queued.bytes.size() + kQueuedOverheadBytes);
        m_queue.pop_front();
    }
    return true;
}

bool Outbox::Pending()
{
    std::lock_guard lk(m_lock);
    return !m_queue.empty();
}

void Outbox::Clear()
{
    uint64_t count;
    while (read(m_signal, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

void Outbox::Close()
{
    // Declared before the lock guard, so the dropped messages and their descriptors are destroyed
    // after the lock is released.
    std::deque<Queued> dropped;
    std::lock_guard lk(m_lock);
    m_closed = true;
    dropped.swap(m_queue);
    // Takes this outbox's whole count off the process total and leaves its own count at zero.
    Dequeued(m_bytes);
}

}  // namespace session
