// This process's memory at an address someone else vouches for (a driver's caller, a session
// host asking for its client): touched or copied without dying of a fault. A process-wide
// SIGSEGV/SIGBUS handler takes the faults of such an access on the faulting thread and hands every
// other fault to the handler it replaced; no system call is made while the pages are there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ntos {

// Reads one byte of every page in [first, end), or for write adds zero to it atomically (a write that
// changes nothing, even against other threads). False when a page is unmapped, or read-only for
// write.
bool TouchPages(uintptr_t first, uintptr_t end, bool write);

// Copies bytes from `from` to `to`; false, with the copy cut short, when either side faults.
bool GuardedCopy(void* to, const void* from, size_t bytes);

}  // namespace ntos
