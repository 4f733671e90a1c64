// The driver's non-paged pool, tagged "Kavo".
#pragma once

#include <wdm.h>

#include <cstddef>

// Reads "Kavo" in a pool dump.
constexpr ULONG KAVRIN_POOL_TAG = 'K' | ('a' << 8) | ('v' << 16) | (static_cast<ULONG>('o') << 24);

inline PVOID KavrinAlloc(SIZE_T size)
{
    return ExAllocatePoolWithTag(NonPagedPool, size, KAVRIN_POOL_TAG);
}

inline void KavrinFree(PVOID p)
{
    if (p) ExFreePoolWithTag(p, KAVRIN_POOL_TAG);
}

// Objects of the driver that live in its pool.
struct KavrinPoolObject {
    static void* operator new(size_t size) { return KavrinAlloc(size); }
    static void operator delete(void* p) { KavrinFree(p); }
};
