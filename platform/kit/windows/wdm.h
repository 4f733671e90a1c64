// The DDK's wdm.h of mingw-w64 as kernel C++ code needs it: its own InterlockedBitTestAndSet/Reset
// collide with intrin.h's unless marked defined, and it declares KeMemoryBarrier for x86 only.
#pragma once

#define __INTRINSIC_DEFINED_InterlockedBitTestAndSet
#define __INTRINSIC_DEFINED_InterlockedBitTestAndReset

#include_next <wdm.h>

#if defined(_M_AMD64) && !defined(KeMemoryBarrier)
#define KeMemoryBarrier() __atomic_thread_fence(__ATOMIC_SEQ_CST)
#endif
