/*
 * Each message is one SOCK_SEQPACKET record: header, record, then tail, so that one recvmsg gets
 * it whole. Descriptors travel as SCM_RIGHTS. Receiving scatters the record into a header and a
 * stack buffer, then checks every size against the header and the kind table. Sending either
 * gathers three pieces and blocks, or sends an already encoded buffer without waiting.
 */
#include "session/Wire.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace session {

Descriptor::~Descriptor()
{
    if (m_fd >= 0) close(m_fd);
}

// The self-move guard keeps the descriptor from being closed and then taken.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) close(m_fd);
        m_fd = other.Take();
    }
    return *this;
}

int Descriptor::Take()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

Received ReceiveMessage(int socket, Message& message, bool block)
{
    // On the stack, not in a buffer of the thread's own: a client's reader may start while the
    // loader lock is held, and thread-local objects with destructors need it.
    MessageHeader header{};
    unsigned char payload[kMaxPayloadBytes];
    // Room for two descriptors, one more than allowed, so that a second one is owned and closed
    // here and the message judged Malformed.
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
    iovec io[2] = {{&header, sizeof header}, {payload, sizeof payload}};
    msghdr msg{};
    msg.msg_iov = io;
    msg.msg_iovlen = 2;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // MSG_CMSG_CLOEXEC marks the received descriptors close-on-exec as they arrive.
        n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC | (block ? 0 : MSG_DONTWAIT));
    } while (n < 0 && errno == EINTR);
    if (n < 0 && !block && (errno == EAGAIN || errno == EWOULDBLOCK)) return Received::Nothing;
    // Zero bytes means the peer shut the socket; any other error is treated as closed too.
    if (n <= 0) return Received::Closed;

    // Every descriptor that came is owned before anything is judged.
    std::vector<Descriptor> descriptors;
    // Each descriptor is wrapped before any check, so every early return below closes them all.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            descriptors.emplace_back(fd);
        }
    }
    // MSG_TRUNC means the record was longer than the header plus 64 KiB of payload.
    if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC) || descriptors.size() > 1) return Received::Malformed;
    if (static_cast<size_t>(n) < sizeof(MessageHeader)) return Received::Malformed;
    // Example: a 40-byte arrival holds the 16-byte header and must claim exactly 24 payload bytes.
    if (header.bytes != static_cast<size_t>(n) - sizeof header) return Received::Malformed;
    if (header.kind >= static_cast<uint32_t>(MessageKind::Count)) return Received::Malformed;
    // Ensures the kind's fixed record lies within the payload, so Get and Tail stay inside it.
    if (header.bytes < kKinds[header.kind].recordBytes) return Received::Malformed;
    message.kind = static_cast<MessageKind>(header.kind);
    message.call = header.call;
    message.payload.assign(payload, payload + header.bytes);
    message.descriptor = descriptors.empty() ? Descriptor() : std::move(descriptors.front());
    return Received::Message;
}

Received ReceiveSpinning(int socket, Message& message)
{
    // Tries without blocking until the deadline, then makes one blocking receive.
    const auto until = std::chrono::steady_clock::now() + kSpinBeforeBlocking;
    do {
        const Received received = ReceiveMessage(socket, message, false);
        if (received != Received::Nothing) return received;
    } while (std::chrono::steady_clock::now() < until);
    return ReceiveMessage(socket, message);
}

namespace {

ssize_t SendVector(int socket, iovec* io, size_t count, int fd, int flags)
{
    msghdr msg{};
    msg.msg_iov = io;
    msg.msg_iovlen = count;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    // A control message is attached only when a descriptor is sent; otherwise msg_control stays
    // null.
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t n;
    do {
        // MSG_NOSIGNAL makes a vanished peer give EPIPE instead of raising SIGPIPE.
        n = sendmsg(socket, &msg, MSG_NOSIGNAL | flags);
    } while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

bool SendMessage(int socket, MessageKind kind, uint64_t call, const void* record, size_t recordBytes,
                 const void* tail, size_t tailBytes, int fd)
{
    if (recordBytes + tailBytes > kMaxPayloadBytes) return false;
    MessageHeader header{static_cast<uint32_t>(kind), static_cast<uint32_t>(recordBytes + tailBytes), call};
    iovec io[3] = {{&header, sizeof header},
                   {const_cast<void*>(record), recordBytes},
                   {const_cast<void*>(tail), tailBytes}};
    // A send that is short of the whole message counts as failure.
    return SendVector(socket, io, 3, fd, 0) == static_cast<ssize_t>(sizeof header + recordBytes + tailBytes);
}

Sent SendWithoutWaiting(int socket, const void* bytes, size_t count, int fd)
{
    iovec io{const_cast<void*>(bytes), count};
    const ssize_t n = SendVector(socket, &io, 1, fd, MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(count)) return Sent::Whole;
    // Only EAGAIN or EWOULDBLOCK means Later; a short send or any other error means Failed.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Sent::Later : Sent::Failed;
}

}  // namespace session
