// Simulated processes: each thread runs in one (by default this Linux process; tests may set another),
// so that per-process behaviour can be tested in one Linux process.
#include "Kernel.h"

#include "ntos/Machine.h"

#include <atomic>
#include <map>
#include <pthread.h>
#include <unistd.h>

namespace ntos::kernel {
namespace {

// Counted: the process while it lives holds one reference, each ObReferenceObject another.
struct ProcessObject : KPROCESS {
    uint32_t id;
    std::atomic<long> references{1};
};

constexpr uintptr_t kApcStateMagic = 0x41747461;  // marks a KAPC_STATE filled by an attach

// Never destroyed: a driver may drop its reference to a process at any time.
std::mutex& g_lock = *new std::mutex;
std::map<uint32_t, ProcessObject*>& g_processes = *new std::map<uint32_t, ProcessObject*>;
std::atomic<size_t> g_records{0};

ProcessObject* ProcessById(uint32_t id)
{
    std::lock_guard lk(g_lock);
    ProcessObject*& p = g_processes[id];
    if (!p) {
        p = new ProcessObject;
        ++g_records;
        p->Header = {};
        p->Header.Type = kProcessObjectType;
        p->id = id;
    }
    return p;
}

// The Linux process's id, asked once (it is a system call) and again in a forked child.
uint32_t HostProcessId()
{
    static std::atomic<uint32_t> id = [] {
        pthread_atfork(nullptr, nullptr, [] { id = static_cast<uint32_t>(getpid()); });
        return static_cast<uint32_t>(getpid());
    }();
    return id.load(std::memory_order_relaxed);
}

}  // namespace

void ReferenceProcess(KPROCESS* process) { static_cast<ProcessObject*>(process)->references++; }

void DereferenceProcess(KPROCESS* process, const char* caller)
{
    auto* p = static_cast<ProcessObject*>(process);
    const long before = p->references.fetch_sub(1);
    if (before <= 0) Violation("%s of process object %p without a reference", caller, (void*)p);
    if (before != 1) return;
    delete p;
    --g_records;
}

uint32_t CurrentProcessId()
{
    const uint32_t id = Self().processId;
    return id ? id : HostProcessId();
}

}  // namespace ntos::kernel

void ntos::SetThreadProcess(uint32_t processId)
{
    kernel::Self().processId = processId;
    kernel::ForgetProbedRanges();
}

using namespace ntos::kernel;

void ntos::EndProcess(uint32_t processId)
{
    ProcessObject* process = nullptr;
    {
        std::lock_guard lk(g_lock);
        const auto it = g_processes.find(processId);
        if (it == g_processes.end()) return;
        process = it->second;
        g_processes.erase(it);
    }
    DereferenceProcess(process, "EndProcess");
}

size_t ntos::ProcessRecords() { return g_records; }

PEPROCESS PsGetCurrentProcess()
{
    return ProcessById(CurrentProcessId());
}

HANDLE PsGetCurrentProcessId()
{
    return reinterpret_cast<HANDLE>(uintptr_t{CurrentProcessId()});
}

HANDLE PsGetProcessId(PEPROCESS Process)
{
    return reinterpret_cast<HANDLE>(uintptr_t{static_cast<ProcessObject*>(Process)->id});
}

VOID KeStackAttachProcess(PRKPROCESS Process, PRKAPC_STATE ApcState)
{
    ThreadState& self = Self();
    ApcState->Reserved[0] = reinterpret_cast<PVOID>(uintptr_t{self.processId});
    ApcState->Reserved[1] = reinterpret_cast<PVOID>(kApcStateMagic);
    self.processId = static_cast<ProcessObject*>(Process)->id;
}

VOID KeUnstackDetachProcess(PRKAPC_STATE ApcState)
{
    if (ApcState->Reserved[1] != reinterpret_cast<PVOID>(kApcStateMagic)) {
        Violation("KeUnstackDetachProcess with a state that no attach filled");
        return;
    }
    Self().processId = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ApcState->Reserved[0]));
    ApcState->Reserved[1] = nullptr;
}
