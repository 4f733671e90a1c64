// Processes forked from one program map the status buffer at one address, each in its own memory:
// the host's kernel tells their views apart by process. The test process has not loaded the library,
// so it forks with no thread but its own and joins no host; each child loads it after the fork.
#include "SessionFixture.h"

#include "Brimlo.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/mman.h>

namespace {

using namespace sessiontest;

// A child forked from this test program that loads the library and reads commands, one a line, each
// answered with one line:
//   load            "<result> <boards>"
//   map             AdvGetRtsMemPtr of board 0: "<result> <address>"
//   mapped <addr>   "1" when the page at the address is mapped, else "0"
//   unload          "<result>"
class ForkedChild {
public:
    ForkedChild() : m_process(Serve) {}

    pid_t Pid() const { return m_process.Pid(); }
    std::string Ask(const std::string& line) { return m_process.Ask(line); }
    int Finish() { return m_process.Finish(); }

    // A new view of the status buffer; 0 when the call failed.
    uintptr_t Map()
    {
        uintptr_t address = 0;
        int result = -1;
        const std::string answer = Ask("map");
        std::sscanf(answer.c_str(), "%d %" SCNuPTR, &result, &address);
        EXPECT_EQ(result, 0) << answer;
        return address;
    }

    bool Mapped(uintptr_t address) { return Ask("mapped " + std::to_string(address)) == "1"; }

private:
    static void Serve(FILE* in, FILE* out)
    {
        void* library = dlopen(BRIMLO_LIBRARY, RTLD_NOW);
        if (!library) {
            std::fprintf(stderr, "%s\n", dlerror());
            return;
        }
        const auto load = reinterpret_cast<decltype(&GnLoadDevice)>(dlsym(library, "GnLoadDevice"));
        const auto map = reinterpret_cast<decltype(&AdvGetRtsMemPtr)>(dlsym(library, "AdvGetRtsMemPtr"));
        const auto unload = reinterpret_cast<decltype(&GnUnloadDevice)>(dlsym(library, "GnUnloadDevice"));
        char line[128];
        while (std::fgets(line, sizeof line, in)) {
            uintptr_t address = 0;
            if (std::strcmp(line, "load\n") == 0) {
                int boards = 0, ids[16] = {}, axes[16] = {};
                const int result = load(&boards, ids, axes);
                std::fprintf(out, "%d %d\n", result, boards);
            } else if (std::strcmp(line, "map\n") == 0) {
                void* view = nullptr;
                const int result = map(0, &view);
                std::fprintf(out, "%d %" PRIuPTR "\n", result, reinterpret_cast<uintptr_t>(view));
            } else if (std::sscanf(line, "mapped %" SCNuPTR, &address) == 1) {
                const uintptr_t page = address & ~uintptr_t{4095};
                std::fprintf(out, "%d\n", msync(reinterpret_cast<void*>(page), 4096, MS_ASYNC) == 0 ? 1 : 0);
            } else if (std::strcmp(line, "unload\n") == 0) {
                std::fprintf(out, "%d\n", unload());
            } else {
                std::fprintf(out, "unknown\n");
            }
            std::fflush(out);
        }
    }

    ChildProcess m_process;
};

// Each maps again: its own earlier view goes, the other's stays.
TEST_F(Session, ForkedProcessesWithViewsAtOneAddressEachReplaceOnlyTheirOwn)
{
    {
        ForkedChild first, second;
        const Watchdog firstWatchdog(first.Pid(), 60s), secondWatchdog(second.Pid(), 60s);
        ASSERT_EQ(first.Ask("load"), "0 1");
        ASSERT_EQ(second.Ask("load"), "0 1");
        const uintptr_t shared = first.Map();
        ASSERT_EQ(second.Map(), shared) << "children of one program map the buffer at one address";

        const uintptr_t firstAgain = first.Map();
        EXPECT_FALSE(first.Mapped(shared)) << "the first process's earlier view is gone";
        EXPECT_TRUE(second.Mapped(shared)) << "the second process's view stays";

        const uintptr_t secondAgain = second.Map();
        EXPECT_FALSE(second.Mapped(shared)) << "the second process's earlier view is gone";
        EXPECT_TRUE(first.Mapped(firstAgain)) << "the first process's view stays";
        EXPECT_TRUE(second.Mapped(secondAgain));

        EXPECT_EQ(first.Ask("unload"), "0");
        EXPECT_EQ(second.Ask("unload"), "0");
        EXPECT_EQ(first.Finish(), 0);
        EXPECT_EQ(second.Finish(), 0);
    }
    const std::string log = LogOfEndedHost();
    EXPECT_EQ(log.find("kernel rule broken"), std::string::npos) << log;
}

}  // namespace
