// ProbeForRead/ProbeForWrite: refuse NULL, misaligned, kernel and unmapped addresses as a real
// kernel does, by raising. Every page of the range is touched for real, as the real probe does.
#include "Kernel.h"
#include "ntos/GuardedAccess.h"

namespace {

constexpr uintptr_t kLowestUserAddress = 0x10000;        // the first 64 KB are never mapped for a process
constexpr uintptr_t kUserAddressLimit = 0x800000000000;  // end of the user half of the address space

void Probe(const volatile void* address, SIZE_T length, ULONG alignment, bool write)
{
    if (length == 0) return;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (alignment > 1 && a % alignment) ExRaiseStatus(STATUS_DATATYPE_MISALIGNMENT);
    const uintptr_t end = a + length;
    if (a < kLowestUserAddress || end < a || end > kUserAddressLimit) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    if (const auto client = ntos::kernel::ProbeClient(a, end, write)) {
        if (!*client) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
        return;
    }
    if (ntos::kernel::IsKernelRange(a, length)) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    if (!ntos::TouchPages(a, end, write)) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
}

}  // namespace

VOID ProbeForRead(const volatile VOID* Address, SIZE_T Length, ULONG Alignment)
{
    Probe(Address, Length, Alignment, false);
}

VOID ProbeForWrite(volatile VOID* Address, SIZE_T Length, ULONG Alignment)
{
    Probe(Address, Length, Alignment, true);
}
