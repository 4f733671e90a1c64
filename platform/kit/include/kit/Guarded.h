// Runs code that the kernel may end by raising a status (probing or touching a caller's memory,
// mapping pages into a process) and gives that status, or STATUS_SUCCESS when the code returned.
#pragma once

#include <wdm.h>

#include <type_traits>

namespace kit {

extern "C" NTSTATUS KitCallGuarded(void (*function)(void*), void* context);

template <class Body>
NTSTATUS Guarded(Body&& body)
{
    using BodyType = std::remove_reference_t<Body>;
    return KitCallGuarded([](void* context) { (*static_cast<BodyType*>(context))(); }, &body);
}

}  // namespace kit
