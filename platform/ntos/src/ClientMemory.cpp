// Probes and user copies on behalf of a session client: the probed ranges of the current request
// are remembered per thread, and a copy that touches one reaches the client's memory.
#include "Kernel.h"

#include "ntos/ClientMemory.h"

namespace ntos::kernel {
namespace {

// SetClientMemory stores this with release and readers load it with acquire, so a thread that sees
// the pointer also sees the object it points to. Null means no client is set.
std::atomic<ntos::ClientMemory*> g_memory{nullptr};

// Half-open interval [first, end) of client addresses that one successful probe accepted.
struct ProbedRange {
    uintptr_t first;
    uintptr_t end;
};

// Each thread keeps its own list. It grows with every accepted probe until ForgetProbedRanges
// empties it.
thread_local std::vector<ProbedRange> t_probed;

// Partial overlap is enough. For the range 0x1000–0x2000, a 16-byte copy at 0x1ff8 overlaps
// (0x1ff8 < 0x2000 and 0x2008 > 0x1000), while one starting at 0x2000 does not.
bool Overlaps(uintptr_t address, size_t bytes, const ProbedRange& r)
{
    return address < r.end && address + bytes > r.first;
}

// Scans the list in order and returns the first range that overlaps, or null.
const ProbedRange* ProbedRangeOf(const void* address, size_t bytes)
{
    const auto a = reinterpret_cast<uintptr_t>(address);
    for (const ProbedRange& r : t_probed)
        if (Overlaps(a, bytes, r)) return &r;
    return nullptr;
}

}  // namespace

// Returns the client only when it serves the calling process.
ntos::ClientMemory* ClientOfCurrentProcess()
{
    ntos::ClientMemory* memory = g_memory.load(std::memory_order_acquire);
    return memory && memory->Serves(CurrentProcessId()) ? memory : nullptr;
}

// std::nullopt means the process has no client, false means the client refused the range, and true
// means the range was recorded. Only accepted ranges are remembered.
std::optional<bool> ProbeClient(uintptr_t first, uintptr_t end, bool write)
{
    ntos::ClientMemory* memory = ClientOfCurrentProcess();
    if (!memory) return std::nullopt;
    if (!memory->Probe(CurrentProcessId(), first, end, write)) return false;
    t_probed.push_back({first, end});
    return true;
}

void ForgetProbedRanges()
{
    t_probed.clear();
}

}  // namespace ntos::kernel

using namespace ntos::kernel;

void ntos::SetClientMemory(ClientMemory* memory)
{
    g_memory.store(memory, std::memory_order_release);
}

// The destination is tested first, so a copy that overlaps probed ranges on both sides becomes a
// Write. A refused Read or Write raises STATUS_ACCESS_VIOLATION instead of returning.
VOID RtlCopyClientMemory(PVOID Destination, const VOID* Source, SIZE_T Length)
{
    // With nothing probed on this thread, or nothing to copy, this is a plain memcpy.
    if (t_probed.empty() || Length == 0) {
        std::memcpy(Destination, Source, Length);
        return;
    }
    ntos::ClientMemory* memory = ClientOfCurrentProcess();
    if (!memory) {
        std::memcpy(Destination, Source, Length);
        return;
    }
    const uint32_t process = CurrentProcessId();
    if (ProbedRangeOf(Destination, Length)) {
        if (!memory->Write(process, reinterpret_cast<uintptr_t>(Destination), Source, Length))
            ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    } else if (ProbedRangeOf(Source, Length)) {
        if (!memory->Read(process, reinterpret_cast<uintptr_t>(Source), Destination, Length))
            ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    } else {
        std::memcpy(Destination, Source, Length);
    }
}
