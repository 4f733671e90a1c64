// The C++ runtime of a driver module: objects live in non-paged pool.
#include <wdm.h>

#include <cstddef>

namespace {

// Reads "BKnw" in a pool dump.
constexpr ULONG kNewPoolTag = 'B' | ('K' << 8) | ('n' << 16) | (static_cast<ULONG>('w') << 24);

}  // namespace

void* operator new(size_t size) { return ExAllocatePoolWithTag(NonPagedPool, size, kNewPoolTag); }

void* operator new[](size_t size) { return ExAllocatePoolWithTag(NonPagedPool, size, kNewPoolTag); }

void operator delete(void* p) noexcept
{
    if (p) ExFreePoolWithTag(p, kNewPoolTag);
}

void operator delete[](void* p) noexcept { operator delete(p); }

void operator delete(void* p, size_t) noexcept { operator delete(p); }

void operator delete[](void* p, size_t) noexcept { operator delete(p); }
