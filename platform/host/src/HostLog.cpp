/*
 * Sends the host's standard error through a time-stamping child when it is the log file. The
 * constructor empties the log, forks a child that re-runs this binary as --stamp with a pipe as
 * its standard input, and points the host's standard error at that pipe. The child keeps the log
 * as its own standard error and writes each line it reads after a UTC stamp. The destructor closes
 * the host's end of the pipe so the child reads end of file, then waits until it has exited.
 */
#include "HostLog.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace host {
namespace {

// "2026-12-17 13:51:23.123 " in UTC.
std::string TimeStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Only the sub-second part is kept: 1234567 ms since the epoch gives 567, written as ".567 ".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    // Room for the 19 date and time characters, the 5 of ".mmm " and the terminator.
    char text[40];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    std::snprintf(text + length, sizeof text - length, ".%03d ", static_cast<int>(millis));
    return text;
}

bool IsStandardError(const std::string& path)
{
    struct stat error{}, log{};
    // Both device and inode must match, and standard error must be a regular file, so a terminal
    // or pipe is left alone.
    return fstat(STDERR_FILENO, &error) == 0 && stat(path.c_str(), &log) == 0 && S_ISREG(error.st_mode) &&
           error.st_dev == log.st_dev && error.st_ino == log.st_ino;
}

}  // namespace

HostLog::HostLog(const std::string& path)
{
    int lines[2];
    // Any failure here returns with standard error unchanged and m_stamper still -1, so the
    // destructor does nothing.
    if (!IsStandardError(path) || ftruncate(STDERR_FILENO, 0) != 0 || pipe2(lines, O_CLOEXEC) != 0) return;
    m_stamper = fork();
    if (m_stamper == 0) {
        dup2(lines[0], STDIN_FILENO);
        execl("/proc/self/exe", "brimlo-host", "--stamp", static_cast<char*>(nullptr));
        // Reached only when exec fails; _exit skips the parent's atexit handlers and stdio
        // buffers.
        _exit(127);
    }
    // The host writes to the pipe only when the fork worked; otherwise it keeps writing straight
    // to the log.
    if (m_stamper > 0) dup2(lines[1], STDERR_FILENO);
    close(lines[0]);
    close(lines[1]);
}

HostLog::~HostLog()
{
    if (m_stamper <= 0) return;
    // Replacing descriptor 2 closes the host's last write end of the pipe, so the stamper's
    // getline reaches end of file.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDERR_FILENO);
    close(null);
    while (waitpid(m_stamper, nullptr, 0) < 0 && errno == EINTR) {
    }
}

int HostLog::Stamp()
{
    // Ends with the host, when its last line is in.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, SIG_IGN);
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, stdin)) > 0) {
        const std::string stamped = TimeStamp() + std::string(line, static_cast<size_t>(length));
        std::fwrite(stamped.data(), 1, stamped.size(), stderr);
    }
    std::free(line);
    return 0;
}

}  // namespace host
