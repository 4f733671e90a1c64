// ProbeForRead/ProbeForWrite raise NtStatusException for what a caller may not hand the kernel.
#include "KernelFixture.h"

#include "ntos/GuardedAccess.h"

#include <csignal>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace ntos::test {
namespace {

class Probe : public KernelTest {
protected:
    static NTSTATUS Try(const void* address, SIZE_T length, ULONG alignment, bool write)
    {
        try {
            if (write) ProbeForWrite(const_cast<void*>(address), length, alignment);
            else ProbeForRead(address, length, alignment);
        } catch (const NtStatusException& e) {
            return e.Status();
        }
        return STATUS_SUCCESS;
    }
};

TEST_F(Probe, RefusesWhatACallerMayNotPass)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* readOnly = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    PVOID pool = ExAllocatePoolWithTag(NonPagedPool, 64, 'btsT');
    auto* twoPages =
        static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    // The second page made inaccessible rather than unmapped: no other thread's mapping can take its place.
    mprotect(twoPages + page, page, PROT_NONE);
    char stack[16] = {};

    const struct {
        const char* name;
        const void* address;
        SIZE_T length;
        ULONG alignment;
        bool write;
        NTSTATUS status;
    } rows[] = {
        {"stack buffer", stack, sizeof(stack), 1, true, STATUS_SUCCESS},
        {"zero length anywhere", nullptr, 0, 1, true, STATUS_SUCCESS},
        {"null", nullptr, 4, 1, false, STATUS_ACCESS_VIOLATION},
        {"misaligned", stack + 1, 4, 4, false, STATUS_DATATYPE_MISALIGNMENT},
        {"pool is kernel memory", pool, 4, 1, false, STATUS_ACCESS_VIOLATION},
        {"runs into an inaccessible page", twoPages + page - 2, 4, 1, false, STATUS_ACCESS_VIOLATION},
        {"inside the mapped page", twoPages + page - 4, 4, 1, true, STATUS_SUCCESS},
        {"read-only page, read", readOnly, 4, 1, false, STATUS_SUCCESS},
        {"read-only page, write", readOnly, 4, 1, true, STATUS_ACCESS_VIOLATION},
        {"kernel half", reinterpret_cast<const void*>(0xFFFF800000001000ull), 4, 1, false, STATUS_ACCESS_VIOLATION},
        {"wraps around", stack, ~SIZE_T{0}, 1, false, STATUS_ACCESS_VIOLATION},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Try(row.address, row.length, row.alignment, row.write), row.status);
    }
    ExFreePoolWithTag(pool, 'btsT');
    munmap(twoPages, 2 * page);
    munmap(readOnly, page);
}

// The probes catch their own faults only: any other fault still ends the process.
TEST_F(Probe, AFaultOutsideAProbeStillEndsTheProcess)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* guard = static_cast<volatile char*>(mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_EQ(Try(const_cast<char*>(guard), 1, 1, false), STATUS_ACCESS_VIOLATION);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)*guard, "");
    munmap(const_cast<char*>(guard), page);
}

// In a child of its own: a program whose SIGSEGV action is the default, no core file, and an alarm
// for a handler that keeps a fault spinning. Returns a page that faults when touched.
char* PrepareToFault()
{
    alarm(20);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    struct sigaction defaultAction{};
    defaultAction.sa_handler = SIG_DFL;
    sigaction(SIGSEGV, &defaultAction, nullptr);
    sigaction(SIGBUS, &defaultAction, nullptr);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return static_cast<char*>(mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
}

// Uses both kinds of guarded access, then faults on a thread of its own.
void FaultAfterGuardedAccesses()
{
    char* guard = PrepareToFault();
    char from[8] = {1, 2, 3}, to[8] = {};
    if (!TouchPages(reinterpret_cast<uintptr_t>(from), reinterpret_cast<uintptr_t>(from + 8), true)) std::_Exit(2);
    if (!GuardedCopy(to, from, sizeof to)) std::_Exit(3);
    if (GuardedCopy(to, guard, sizeof to)) std::_Exit(4);
    std::thread([guard] { *reinterpret_cast<volatile char*>(guard) = 1; }).join();
    std::_Exit(5);
}

TEST_F(Probe, AFaultAfterGuardedAccessesOfBothKindsEndsTheProcessBySigsegv)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FaultAfterGuardedAccesses(), ::testing::KilledBySignal(SIGSEGV), "");
}

// A successful guarded access returns, then the same thread faults. Signals are handled on a stack of
// their own, so the returned access's frame stays as it was: a guard left armed would jump back into
// it (the access would seem to fail after all, exit 3) instead of the process ending.
void FaultAfterASuccessfulGuardedAccess(bool copy)
{
    char* guard = PrepareToFault();
    static char signalStack[64 * 1024];
    const stack_t alternate{signalStack, 0, sizeof signalStack};
    sigaltstack(&alternate, nullptr);
    char from[8] = {1, 2, 3}, to[8] = {};
    const bool done = copy ? GuardedCopy(to, from, sizeof to)
                           : TouchPages(reinterpret_cast<uintptr_t>(from), reinterpret_cast<uintptr_t>(from + 8), true);
    if (!done) std::_Exit(3);
    *reinterpret_cast<volatile char*>(guard) = 1;
    std::_Exit(5);
}

TEST_F(Probe, AFaultOnTheThreadOfASuccessfulGuardedAccessEndsTheProcessBySigsegv)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy ? "copy" : "touch");
        EXPECT_EXIT(FaultAfterASuccessfulGuardedAccess(copy), ::testing::KilledBySignal(SIGSEGV), "");
    }
}

TEST_F(Probe, ExRaiseStatusRaisesTheStatus)
{
    try {
        ExRaiseStatus(STATUS_INSUFFICIENT_RESOURCES);
        FAIL() << "returned";
    } catch (const NtStatusException& e) {
        EXPECT_EQ(e.Status(), STATUS_INSUFFICIENT_RESOURCES);
    }
}

}  // namespace
}  // namespace ntos::test
