// The shared blocks across real processes: each probe process has the library loaded.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

class Probe {
public:
    explicit Probe(std::vector<std::string> args)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        args.insert(args.begin(), BRIMLO_PROBE);
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, BRIMLO_PROBE, &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("spawn");
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        m_in = fdopen(toChild[1], "w");
        m_out = fdopen(fromChild[0], "r");
    }

    ~Probe() { Finish(); }

    std::string ReadLine()
    {
        char line[256] = {};
        if (std::fgets(line, sizeof(line), m_out) == nullptr) return "";
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    void Release()
    {
        std::fputs("\n", m_in);
        std::fflush(m_in);
    }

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

std::string RunProbe(std::vector<std::string> args)
{
    Probe probe(std::move(args));
    const std::string line = probe.ReadLine();
    EXPECT_EQ(probe.Finish(), 0);
    return line;
}

TEST(SharedBlocks, UnitFactorsAndEmergencyLiveWhileAProcessHoldsTheBlock)
{
    EXPECT_EQ(RunProbe({"unit", "1", "4"}), "1.000 0");
    {
        Probe holder({"hold-unit", "1", "4", "2.5", "1"});
        ASSERT_EQ(holder.ReadLine(), "ready");
        EXPECT_EQ(RunProbe({"unit", "1", "4"}), "2.500 1");
        EXPECT_EQ(RunProbe({"unit", "0", "4"}), "1.000 1");
        holder.Release();
        EXPECT_EQ(holder.Finish(), 0);
    }
    // The last holder has gone: the next process starts from the initial values.
    EXPECT_EQ(RunProbe({"unit", "1", "4"}), "1.000 0");
}

TEST(SharedBlocks, EveryLoadResetsTheLogLevelsOfAllProcesses)
{
    Probe holder({"hold-levels", "3", "13", "0"});
    ASSERT_EQ(holder.ReadLine(), "ready");
    EXPECT_EQ(RunProbe({"levels"}), "0 4");
    holder.Release();
    EXPECT_EQ(holder.ReadLine(), "0 4");
    EXPECT_EQ(holder.Finish(), 0);
}

}  // namespace
