// What every request handler stands on: the request record with its input length, the reply words
// over its front, refusals, and the caller's memory behind pointer slots.
#pragma once

#include "Envelope.h"

#include <wdm.h>

// A user address that a dispatched request carries; the entry captures it before the dispatch lock.
enum class UserDir : UCHAR { None, In, Out };

struct UserSlot {
    UCHAR slot = 0;
    UserDir dir = UserDir::None;
    USHORT bytes = 0;         // fixed size, or 0 when sized by a count slot
    UCHAR countSlot = 0;
    USHORT elementBytes = 0;
    USHORT maxCount = 0;
};

struct UserSlots {
    UserSlot slot[2];
};

class Request;

// The kernel copies of a request's user memory: read records taken before the lock, results
// written back after it.
class UserCapture {
public:
    UserCapture() = default;
    UserCapture(const UserCapture&) = delete;
    UserCapture& operator=(const UserCapture&) = delete;
    ~UserCapture();

    // On the requesting thread before the lock: probes every user slot of the request and copies
    // in its read records. STATUS_ACCESS_VIOLATION when a probe fails.
    NTSTATUS Take(const UserSlots& slots, const Request& rq);
    // After the lock: writes back to the caller the results a handler wrote; the others stay as they were.
    NTSTATUS Give();

    // The kernel copy of a read record.
    PVOID Input(unsigned slot, ULONG bytes) const;
    // The kernel copy of a result slot, which Give then writes back.
    PVOID Result(unsigned slot, ULONG bytes);

private:
    struct Entry {
        UCHAR slot = 0;
        UserDir dir = UserDir::None;
        ULONG64 user = 0;
        PVOID kernel = nullptr;
        ULONG bytes = 0;
        bool written = false;
    };
    Entry m_entries[2];
};

class Request {
public:
    Request(PVOID buffer, ULONG inputLength, ULONG outputLength, bool replay)
        : m_buffer(static_cast<PUCHAR>(buffer)), m_in(inputLength), m_out(outputLength), m_replay(replay)
    {
    }

    bool Replay() const { return m_replay; }
    ULONG InputLength() const { return m_in; }
    ULONG OutputLength() const { return m_out; }
    PVOID Buffer() const { return m_buffer; }

    // Slot n lies beyond the request's input.
    bool Missing(unsigned slot) const { return (static_cast<ULONGLONG>(slot) + 1) * kSlotBytes > m_in; }
    // Low 4 bytes of a slot; 0 for a slot beyond the input (handlers check Missing first).
    LONG Int(unsigned slot) const;
    ULONG Uint(unsigned slot) const { return static_cast<ULONG>(Int(slot)); }
    ULONG64 Address(unsigned slot) const;
    bool IsNull(unsigned slot) const { return Address(slot) == 0; }

    // Reply words over the front of the buffer, which is at least 8 bytes long.
    void SetWord(unsigned word, LONG value);
    LONG Word(unsigned word) const;
    // A refusal: the error word in reply word 0 and STATUS_INVALID_PARAMETER.
    NTSTATUS Refuse(LONG errorWord)
    {
        SetWord(0, errorWord);
        return STATUS_INVALID_PARAMETER;
    }
    // A slot the request lacks.
    NTSTATUS RefuseShort() { return Refuse(ERR_OUT_OF_RANGE); }

    // The caller's memory behind a pointer slot: probed on the direct path, the captured copy on the
    // dispatcher path, the driver's own copy in a replay. STATUS_ACCESS_VIOLATION when it cannot be
    // reached; the handler checks IsNull first.
    NTSTATUS Out(unsigned slot, const void* value, ULONG bytes);
    NTSTATUS In(unsigned slot, void* destination, ULONG bytes);

    void SetCapture(UserCapture* capture) { m_capture = capture; }

private:
    PUCHAR m_buffer;
    ULONG m_in;
    ULONG m_out;
    bool m_replay;
    UserCapture* m_capture = nullptr;
};
