#include "HandleTable.h"

#include <mutex>
#include <vector>

namespace win32 {
namespace {

// Handle values are multiples of 4 from 0x100 on, so that they are never NULL or INVALID_HANDLE_VALUE.
constexpr uintptr_t kBase = 0x100;

// Never destroyed: a call still in flight on another thread at exit, or a completion, may look a
// handle up after the table has closed what it held.
std::mutex& g_lock = *new std::mutex;
std::vector<std::shared_ptr<KernelObject>>& g_slots = *new std::vector<std::shared_ptr<KernelObject>>;

// The handles still open at exit close where the static objects of this file go.
const struct CloseAtExit {
    ~CloseAtExit()
    {
        std::vector<std::shared_ptr<KernelObject>> open;
        {
            std::lock_guard lk(g_lock);
            open.swap(g_slots);
        }
        // released here, outside the lock: closing a device runs driver code
    }
} g_closeAtExit;

size_t SlotOf(HANDLE handle)
{
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if (value < kBase || value % 4 != 0) return SIZE_MAX;
    return (value - kBase) / 4;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object)
{
    std::lock_guard lk(g_lock);
    size_t slot = 0;
    while (slot < g_slots.size() && g_slots[slot]) ++slot;
    if (slot == g_slots.size()) g_slots.emplace_back();
    g_slots[slot] = std::move(object);
    return reinterpret_cast<HANDLE>(kBase + slot * 4);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle)
{
    std::lock_guard lk(g_lock);
    const size_t slot = SlotOf(handle);
    return slot < g_slots.size() ? g_slots[slot] : nullptr;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle)
{
    std::lock_guard lk(g_lock);
    const size_t slot = SlotOf(handle);
    if (slot >= g_slots.size()) return nullptr;
    return std::move(g_slots[slot]);
}

}  // namespace win32

BOOL WINAPI CloseHandle(HANDLE handle)
{
    if (handle == INVALID_HANDLE_VALUE) return TRUE;
    // The object is released outside the table lock: closing a device runs driver code.
    auto object = win32::RemoveHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object.reset();
    return TRUE;
}
