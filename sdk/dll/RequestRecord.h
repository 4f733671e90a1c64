// The request records of IOCTL_KAVRIN (InputData): 8-byte slots, slot 0 the request id.
#pragma once

#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "Envelope.h"

inline constexpr int kGenericMaxArgs = 11;

// An integer argument fills the low 4 bytes of its slot (sign-extended), a pointer the whole slot.
template <class T>
ULONGLONG RequestSlot(T value)
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<ULONG_PTR>(value);
    else if constexpr (std::is_null_pointer_v<T>)
        return 0;
    else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "request arguments are integers or pointers");
        return static_cast<ULONGLONG>(static_cast<LONGLONG>(static_cast<LONG>(value)));
    }
}

// The generic record: always 100 bytes, slot 0 and at most 11 arguments, the rest zero.
template <class... Args>
TGenericRequest MakeGenericRecord(ULONG slot0, Args... args)
{
    static_assert(sizeof...(Args) <= kGenericMaxArgs, "the generic record holds 11 arguments");
    TGenericRequest record;
    memset(&record, 0, sizeof(record));
    const ULONGLONG slots[] = {slot0, RequestSlot(args)...};
    memcpy(record.Slot, slots, sizeof(slots));
    return record;
}

// A typed record: exactly as many slots as its request id needs, each integer sign-extended into
// its slot, an array one slot per element.
class RequestRecord {
public:
    RequestRecord(ULONG requestId, std::initializer_list<int> values)
    {
        m_Slots.reserve(1 + values.size());
        m_Slots.push_back(requestId);
        for (int value : values) Add(value);
    }

    void Add(int value) { m_Slots.push_back(static_cast<ULONGLONG>(static_cast<LONGLONG>(value))); }

    void AddArray(const int* values, int count)
    {
        for (int i = 0; i < count; ++i) Add(values[i]);
    }

    const void* Data() const { return m_Slots.data(); }
    int Size() const { return static_cast<int>(m_Slots.size() * sizeof(ULONGLONG)); }

private:
    std::vector<ULONGLONG> m_Slots;
};
