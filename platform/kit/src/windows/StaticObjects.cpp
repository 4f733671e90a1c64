#include "StaticObjects.h"

#include <wdm.h>

extern "C" {
typedef void (*StaticFunction)();
// Placed by the linker: -1, the constructors, a null entry.
extern StaticFunction __CTOR_LIST__[];
}

namespace {

// Reads "BKst" in a pool dump.
constexpr ULONG kStaticsPoolTag = 'B' | ('K' << 8) | ('s' << 16) | (static_cast<ULONG>('t') << 24);

struct Registered {
    StaticFunction function;
    Registered* next;
};

Registered* g_registered = nullptr;

}  // namespace

// Where the compiler registers a static object's destructor once its constructor ran.
extern "C" int atexit(StaticFunction function)
{
    auto* entry = static_cast<Registered*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(Registered), kStaticsPoolTag));
    if (!entry) return -1;
    entry->function = function;
    entry->next = g_registered;
    g_registered = entry;
    return 0;
}

namespace kit {

void ConstructStaticObjects()
{
    ULONG count = 0;
    while (__CTOR_LIST__[count + 1]) ++count;
    for (ULONG i = count; i >= 1; --i) __CTOR_LIST__[i]();
}

void DestroyStaticObjects()
{
    while (Registered* entry = g_registered) {
        g_registered = entry->next;
        entry->function();
        ExFreePoolWithTag(entry, kStaticsPoolTag);
    }
}

}  // namespace kit
