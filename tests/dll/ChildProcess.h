// A child process of a test: its standard input to write, one of its outputs to read line by line.
#pragma once

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

class ChildProcess {
public:
    ChildProcess(const std::string& program, std::vector<std::string> args, int readFd = 1)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], readFd);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        m_in = fdopen(toChild[1], "w");
        m_out = fdopen(fromChild[0], "r");
    }

    // A child forked from this program (which must have no other thread) that runs serve on its
    // standard input and output, then exits.
    explicit ChildProcess(const std::function<void(FILE* in, FILE* out)>& serve)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
        m_pid = fork();
        if (m_pid < 0) throw std::runtime_error("fork");
        if (m_pid == 0) {
            // Its own pipes only: a pipe of another child left open here would keep that one's input open.
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close_range(3, ~0U, 0);
            serve(fdopen(0, "r"), fdopen(1, "w"));
            _exit(0);
        }
        close(toChild[0]);
        close(fromChild[1]);
        m_in = fdopen(toChild[1], "w");
        m_out = fdopen(fromChild[0], "r");
    }

    ~ChildProcess() { Finish(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    std::string ReadLine()
    {
        char line[256] = {};
        if (std::fgets(line, sizeof(line), m_out) == nullptr) return "";
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // Writes one line to the child and reads its answer.
    std::string Ask(const std::string& line)
    {
        std::fputs((line + "\n").c_str(), m_in);
        std::fflush(m_in);
        return ReadLine();
    }

    void Release()
    {
        std::fputs("\n", m_in);
        std::fflush(m_in);
    }

    pid_t Pid() const { return m_pid; }

    // Closes the child's input and waits for its end; returns its exit status (-1: killed).
    int Finish()
    {
        if (m_pid == 0) return m_status;
        if (m_in != nullptr) std::fclose(m_in);
        m_in = nullptr;
        int status = 0;
        waitpid(m_pid, &status, 0);
        std::fclose(m_out);
        m_pid = 0;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_status;
    }

private:
    pid_t m_pid = 0;
    int m_status = 0;
    FILE* m_in = nullptr;
    FILE* m_out = nullptr;
};

