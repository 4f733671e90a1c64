// The stand-in kernel raises a status as NtStatusException.
#include "kit/Guarded.h"

extern "C" NTSTATUS KitCallGuarded(void (*function)(void*), void* context)
{
    try {
        function(context);
    } catch (const NtStatusException& e) {
        return e.Status();
    }
    return STATUS_SUCCESS;
}
