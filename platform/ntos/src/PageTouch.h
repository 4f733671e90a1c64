// Touching user pages for real without dying of it: the probes' check of a range's mappings.
#pragma once

#include <cstdint>

namespace ntos::kernel {

// Reads one byte of every page in [first, end), or for write adds zero to it atomically (a write that
// changes nothing, even against other threads). False when a page is unmapped, or read-only for
// write: its fault is caught instead of ending the process.
bool TouchPages(uintptr_t first, uintptr_t end, bool write);

}  // namespace ntos::kernel
