/*
 * Moves a request's slot values and the caller's memory between the I/O buffer, kernel copies and
 * user space. Request reads slots from the shared buffer and reaches a pointer slot in one of
 * three ways: a plain copy in a replay, its UserCapture on the dispatcher path, or a guarded probe
 * and copy otherwise. UserCapture::Take allocates and fills the kernel copies before the dispatch
 * lock, handlers reach them through Request::In and Request::Out, Give writes back the result
 * copies a handler took, and the destructor frees the copies.
 */
#include "HandlerFrame.h"

#include "Pool.h"

#include <kit/Guarded.h>

namespace {

// The caller's memory is reached only after a probe, under the guard.
NTSTATUS CopyToUser(ULONG64 address, const void* source, ULONG bytes)
{
    return kit::Guarded([&] {
        ProbeForWrite(reinterpret_cast<PVOID>(address), bytes, 1);
        RtlCopyMemory(reinterpret_cast<PVOID>(address), source, bytes);
    });
}

// Probes the whole range for reading before the copy and returns the status that kit::Guarded
// gives.
NTSTATUS CopyFromUser(ULONG64 address, void* destination, ULONG bytes)
{
    return kit::Guarded([&] {
        ProbeForRead(reinterpret_cast<const void*>(address), bytes, 1);
        RtlCopyMemory(destination, reinterpret_cast<const void*>(address), bytes);
    });
}

// Only probes; the result reaches the caller later, through Give and CopyToUser.
NTSTATUS ProbeWritable(ULONG64 address, ULONG bytes)
{
    return kit::Guarded([&] { ProbeForWrite(reinterpret_cast<PVOID>(address), bytes, 1); });
}

}  // namespace

UserCapture::~UserCapture()
{
    for (Entry& e : m_entries) KavrinFree(e.kernel);
}

// A slot's size is fixed or count × element: a count of 3 with 12-byte elements captures 36 bytes,
// and a count above maxCount captures nothing. A missing slot leaves its entry empty; a null
// address or zero size records the entry without a kernel copy, so In or Out on it fails later.
NTSTATUS UserCapture::Take(const UserSlots& slots, const Request& rq)
{
    for (int i = 0; i < 2; ++i) {
        const UserSlot& s = slots.slot[i];
        if (s.dir == UserDir::None || rq.Missing(s.slot)) continue;
        ULONG bytes = s.bytes;
        if (!bytes) {
            ULONG count = rq.Missing(s.countSlot) ? 0 : rq.Uint(s.countSlot);
            // The handler refuses a count beyond the record's room: nothing of the caller's is read for it.
            if (count > s.maxCount) count = 0;
            bytes = count * s.elementBytes;
        }
        Entry& e = m_entries[i];
        e.slot = s.slot;
        e.dir = s.dir;
        e.user = rq.Address(s.slot);
        e.bytes = bytes;
        if (!e.user || !bytes) continue;
        e.kernel = KavrinAlloc(bytes);
        // An early return leaves the copies already made to the destructor.
        if (!e.kernel) return STATUS_INSUFFICIENT_RESOURCES;
        // Result copies start zeroed, so bytes a handler leaves unwritten go back to the caller as
        // zero.
        RtlZeroMemory(e.kernel, bytes);
        const NTSTATUS status = s.dir == UserDir::In ? CopyFromUser(e.user, e.kernel, bytes) : ProbeWritable(e.user, bytes);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

// Copies back only the result entries a handler reached through Result; the first failure stops
// the rest.
NTSTATUS UserCapture::Give()
{
    for (const Entry& e : m_entries) {
        if (e.dir != UserDir::Out || !e.kernel || !e.written) continue;
        const NTSTATUS status = CopyToUser(e.user, e.kernel, e.bytes);
        if (!NT_SUCCESS(status)) return status;
    }
    return STATUS_SUCCESS;
}

PVOID UserCapture::Input(unsigned slot, ULONG bytes) const
{
    for (const Entry& e : m_entries) {
        // A copy smaller than the size asked for is not returned.
        if (e.dir == UserDir::In && e.slot == slot && e.kernel && bytes <= e.bytes) return e.kernel;
    }
    return nullptr;
}

PVOID UserCapture::Result(unsigned slot, ULONG bytes)
{
    for (Entry& e : m_entries) {
        if (e.dir == UserDir::Out && e.slot == slot && e.kernel && bytes <= e.bytes) {
            // Marks the entry so that Give copies it back.
            e.written = true;
            return e.kernel;
        }
    }
    return nullptr;
}

LONG Request::Int(unsigned slot) const
{
    if (Missing(slot)) return 0;
    LONG value;
    RtlCopyMemory(&value, m_buffer + slot * kSlotBytes, sizeof(value));
    return value;
}

ULONG64 Request::Address(unsigned slot) const
{
    if (Missing(slot)) return 0;
    ULONG64 value;
    RtlCopyMemory(&value, m_buffer + slot * kSlotBytes, sizeof(value));
    return value;
}

// Bounded by the larger of the input and output lengths, as one buffer serves both; a word past it
// is ignored. Example: input 16 and output 4 allow words 0 to 3.
void Request::SetWord(unsigned word, LONG value)
{
    const ULONG size = m_in > m_out ? m_in : m_out;
    if ((static_cast<ULONGLONG>(word) + 1) * sizeof(LONG) > size) return;
    RtlCopyMemory(m_buffer + word * sizeof(LONG), &value, sizeof(value));
}

LONG Request::Word(unsigned word) const
{
    const ULONG size = m_in > m_out ? m_in : m_out;
    if ((static_cast<ULONGLONG>(word) + 1) * sizeof(LONG) > size) return 0;
    LONG value;
    RtlCopyMemory(&value, m_buffer + word * sizeof(LONG), sizeof(value));
    return value;
}

NTSTATUS Request::Out(unsigned slot, const void* value, ULONG bytes)
{
    const ULONG64 address = Address(slot);
    if (!address) return STATUS_ACCESS_VIOLATION;
    if (m_replay) {
        RtlCopyMemory(reinterpret_cast<PVOID>(address), value, bytes);
        return STATUS_SUCCESS;
    }
    if (m_capture) {
        // Only what the entry captured before the dispatch lock can be reached here.
        PVOID kernel = m_capture->Result(slot, bytes);
        if (!kernel) return STATUS_ACCESS_VIOLATION;
        RtlCopyMemory(kernel, value, bytes);
        return STATUS_SUCCESS;
    }
    return CopyToUser(address, value, bytes);
}

NTSTATUS Request::In(unsigned slot, void* destination, ULONG bytes)
{
    const ULONG64 address = Address(slot);
    if (!address) return STATUS_ACCESS_VIOLATION;
    if (m_replay) {
        RtlCopyMemory(destination, reinterpret_cast<const void*>(address), bytes);
        return STATUS_SUCCESS;
    }
    if (m_capture) {
        PVOID kernel = m_capture->Input(slot, bytes);
        if (!kernel) return STATUS_ACCESS_VIOLATION;
        RtlCopyMemory(destination, kernel, bytes);
        return STATUS_SUCCESS;
    }
    return CopyFromUser(address, destination, bytes);
}
