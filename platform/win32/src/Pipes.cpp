/*
 * Implements the client side of named pipes over the session's Unix sockets. OpenPipeClient
 * connects to the first instance whose server confirms the connection with kConnected, and wraps
 * the socket in a PipeClient stream. WaitNamedPipeA polls the pipe's directory until an instance
 * socket appears. Both tell a pipe with no server from a busy one by the instance list and the
 * server markers.
 */
#include <windows.h>

#include "Paths.h"
#include "PipeSockets.h"
#include "Streams.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace win32 {
namespace {

// What a server gives its pipe as the default wait, as Windows does without one.
constexpr DWORD kDefaultWaitMs = 50;
// Peers are other processes on real time: pipe waits poll on the real clock, not plat::Clock.
constexpr auto kPollInterval = std::chrono::microseconds(200);

struct PipeClient : Stream {
    explicit PipeClient(int descriptor) : fd(descriptor) {}
    ~PipeClient() override { close(fd); }

    bool Read(void* buffer, DWORD size, DWORD* done) override
    {
        ssize_t n;
        do n = recv(fd, buffer, size, 0);
        while (n < 0 && errno == EINTR);
        // A result of 0 (the server closed its end) or -1 fails with ERROR_BROKEN_PIPE; only a
        // zero-size read succeeds with nothing read.
        if (done) *done = n > 0 ? static_cast<DWORD>(n) : 0;
        if (n > 0 || size == 0) return true;
        SetLastError(ERROR_BROKEN_PIPE);
        return false;
    }

    bool Write(const void* buffer, DWORD size, DWORD* done) override
    {
        DWORD total = 0;
        while (total < size) {
            // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE; the socket is
            // blocking, so a short send just loops for the rest.
            const ssize_t n = send(fd, static_cast<const char*>(buffer) + total, size - total, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                if (done) *done = total;
                SetLastError(ERROR_NO_DATA);
                return false;
            }
            total += static_cast<DWORD>(n);
        }
        if (done) *done = total;
        return true;
    }

    // Returns once the server has read everything written: a Unix socket's unread bytes stay
    // charged to the sender until the reader takes them.
    bool Flush() override
    {
        for (;;) {
            int unread = 0;
            if (ioctl(fd, SIOCOUTQ, &unread) != 0) break;
            if (unread == 0) return true;
            pollfd p{fd, POLLIN, 0};
            // A hangup or error seen by the zero-timeout poll, like a failing ioctl, ends the wait
            // as a broken pipe.
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) break;
            std::this_thread::sleep_for(kPollInterval);
        }
        SetLastError(ERROR_BROKEN_PIPE);
        return false;
    }

    const int fd;
};

// Waits for the server to take the connection.
bool Confirmed(int fd)
{
    char byte = 0;
    ssize_t n;
    // Blocks for the one byte; an instance closed with this connection still in its queue yields
    // end of stream or an error instead.
    do n = recv(fd, &byte, 1, 0);
    while (n < 0 && errno == EINTR);
    return n == 1 && byte == pipes::kConnected;
}

}  // namespace

HANDLE OpenPipeClient(const std::string& name)
{
    const std::string directory = pipes::Directory(name, false);
    // The descriptor only serves as the directory that Address reaches through /proc/self/fd, so
    // it stays open until the loop is done.
    const int dirFd = directory.empty() ? -1 : open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool busy = false;
    for (const auto& instance : pipes::Instances(directory)) {
        // Non-blocking, so connect fails at once with EAGAIN when the instance's backlog is full
        // instead of waiting for room.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const sockaddr_un address = pipes::Address(dirFd, instance);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            // Back to blocking, so that Confirmed and later reads and writes wait for the server.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            if (Confirmed(fd)) {
                close(dirFd);
                return InsertHandle(std::make_shared<PipeClient>(fd));
            }
            busy = true;  // the instance went away with the connection in its queue
        } else if (errno == EAGAIN) busy = true;
        else if (errno == ECONNREFUSED) unlinkat(dirFd, instance.c_str(), 0);  // its server is gone
        close(fd);
    }
    close(dirFd);
    // The pipe is busy when an instance was full or dropped the connection, or when a live marker
    // shows a server whose instances are all taken; otherwise it counts as absent.
    SetLastError(busy || pipes::ServerRunning(directory) ? ERROR_PIPE_BUSY : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

}  // namespace win32

BOOL WINAPI WaitNamedPipeA(LPCSTR name, DWORD timeout)
{
    const std::string path = name ? name : "";
    const std::string prefix = "\\\\.\\pipe\\";
    if (path.rfind(prefix, 0) != 0) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    const std::string directory = win32::pipes::Directory(path.substr(prefix.size()), false);
    if (directory.empty() || (win32::pipes::Instances(directory).empty() && !win32::pipes::ServerRunning(directory))) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const DWORD waitMs = timeout == NMPWAIT_USE_DEFAULT_WAIT ? win32::kDefaultWaitMs : timeout;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // TRUE only says an instance existed at this look; another client may still take it first.
        if (!win32::pipes::Instances(directory).empty()) return TRUE;
        // With NMPWAIT_WAIT_FOREVER the deadline is ignored and the loop runs until an instance
        // appears.
        if (timeout != NMPWAIT_WAIT_FOREVER && std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(win32::kPollInterval);
    }
    SetLastError(ERROR_SEM_TIMEOUT);
    return FALSE;
}
