// ProbeForRead/ProbeForWrite: refuse NULL, misaligned, kernel and unmapped addresses as a real
// kernel does, by raising. Mappings are checked for real through the process's own memory.
#include "Kernel.h"

#include <cerrno>
#include <cstdio>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr uintptr_t kLowestUserAddress = 0x10000;        // the first 64 KB are never mapped for a process
constexpr uintptr_t kUserAddressLimit = 0x800000000000;  // end of the user half of the address space

// Where the process may not use process_vm_readv on itself: the mapping table of /proc.
bool MappedPerProc(uintptr_t address, bool write)
{
    std::FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) return false;
    char line[512];
    bool ok = false;
    while (std::fgets(line, sizeof(line), maps)) {
        unsigned long start, end;
        char perms[5];
        if (std::sscanf(line, "%lx-%lx %4s", &start, &end, perms) != 3) continue;
        if (address >= start && address < end) {
            ok = perms[0] == 'r' && (!write || perms[1] == 'w');
            break;
        }
    }
    std::fclose(maps);
    return ok;
}

bool TouchPage(uintptr_t address, bool write)
{
    char byte;
    iovec local{&byte, 1};
    iovec remote{reinterpret_cast<void*>(address), 1};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != 1)
        return (errno == ENOSYS || errno == EPERM) && MappedPerProc(address, write);
    // Writing back what was read, as the real probe does: fails on pages that are not writable.
    return !write || process_vm_writev(getpid(), &local, 1, &remote, 1, 0) == 1;
}

void Probe(const volatile void* address, SIZE_T length, ULONG alignment, bool write)
{
    if (length == 0) return;
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    if (alignment > 1 && a % alignment) ExRaiseStatus(STATUS_DATATYPE_MISALIGNMENT);
    const uintptr_t end = a + length;
    if (a < kLowestUserAddress || end < a || end > kUserAddressLimit) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    if (ntos::kernel::IsKernelRange(a, length)) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
    for (uintptr_t page = a & ~uintptr_t(PAGE_SIZE - 1); page < end; page += PAGE_SIZE)
        if (!TouchPage(page < a ? a : page, write)) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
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
