/*
 * Runs a program with its standard input on one pipe and both its standard output and standard
 * error on another, keeping the parent's ends in m_in and m_out. ReadLine and ReadAll read the
 * child's output, CloseInput ends the child's input, and Wait reaps the child. The destructor does
 * all three in that order, so a child that reads until its input ends can exit before it is waited
 * for.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    // args[0] is used as a path as it stands, with no search of PATH; if spawning fails, m_pid
    // stays -1 and the destructor skips Wait.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
}

ChildProcess::~ChildProcess()
{
    CloseInput();
    if (m_pid > 0) Wait();
    if (m_out >= 0) close(m_out);
}

namespace {

ssize_t ReadSome(int fd, char* buffer, size_t size)
{
    ssize_t n;
    do n = read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

std::string ChildProcess::ReadLine()
{
    std::string line;
    char c;
    while (ReadSome(m_out, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

std::string ChildProcess::ReadAll()
{
    std::string all;
    char buffer[256];
    for (ssize_t n; (n = ReadSome(m_out, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
    return all;
}

void ChildProcess::CloseInput()
{
    if (m_in >= 0) close(m_in);
    m_in = -1;
}

int ChildProcess::Wait()
{
    int status = -1;
    while (m_pid > 0 && waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {}
    m_pid = -1;
    return status;
}
