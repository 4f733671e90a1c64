// The few runtime string routines drivers use, and the status to Win32 error mapping.
#include "Kernel.h"

#include "ntos/UserIo.h"

#include <cwchar>

namespace ntos::kernel {

// Length counts bytes, so there are Length/2 characters; any character outside 1..127 becomes '?',
// so L"a\x00e9" gives "a?". A null string or buffer gives "".
std::string Narrow(PCUNICODE_STRING s)
{
    std::string out;
    if (!s || !s->Buffer) return out;
    for (USHORT i = 0; i < s->Length / sizeof(WCHAR); ++i) {
        const WCHAR c = s->Buffer[i];
        out += (c > 0 && c < 0x80) ? static_cast<char>(c) : '?';
    }
    return out;
}

// One wide character per byte, by value: no multi-byte decoding.
std::wstring Widen(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// The buffer holds the text plus a terminator; Length leaves the terminator out and MaximumLength
// counts it, so "ab" gives 6 bytes, Length 4, MaximumLength 6. The buffer is paged pool under the
// given tag, and RtlFreeUnicodeString gives it back.
NTSTATUS MakeUnicodeString(const std::string& s, PUNICODE_STRING out, ULONG tag)
{
    const std::wstring w = Widen(s);
    const size_t bytes = (w.size() + 1) * sizeof(WCHAR);
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, tag));
    if (!buffer) return STATUS_INSUFFICIENT_RESOURCES;
    std::memcpy(buffer, w.c_str(), bytes);
    out->Buffer = buffer;
    out->Length = static_cast<USHORT>(w.size() * sizeof(WCHAR));
    out->MaximumLength = static_cast<USHORT>(bytes);
    return STATUS_SUCCESS;
}

}  // namespace ntos::kernel

uint32_t ntos::user::NtStatusToWin32Error(int32_t status)
{
    return RtlNtStatusToDosError(status);
}

using namespace ntos::kernel;

// No copy: the string points at the caller's characters, so they must outlive it. L"abc" gives
// Length 6, MaximumLength 8; a null source gives 0 and 0.
VOID RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString)
{
    const size_t chars = SourceString ? std::wcslen(SourceString) : 0;
    DestinationString->Buffer = const_cast<PWSTR>(SourceString);
    DestinationString->Length = static_cast<USHORT>(chars * sizeof(WCHAR));
    DestinationString->MaximumLength = SourceString ? static_cast<USHORT>((chars + 1) * sizeof(WCHAR)) : 0;
}

// Only a pool buffer may be freed here; a buffer set by RtlInitUnicodeString reaches FreePool as
// an address it does not know. Zeroing the string makes a second call do nothing.
VOID RtlFreeUnicodeString(PUNICODE_STRING UnicodeString)
{
    if (UnicodeString->Buffer) ExFreePool(UnicodeString->Buffer);
    *UnicodeString = {};
}

// Truncates to the destination's capacity without saying so, and terminates only if room is left.
// Source Length 10 into MaximumLength 8 copies 8 bytes with no terminator; into 12 it copies 10
// and writes 0 at index 5. A null source only empties the destination.
VOID RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString)
{
    if (!SourceString) {
        DestinationString->Length = 0;
        return;
    }
    const USHORT bytes = std::min(SourceString->Length, DestinationString->MaximumLength);
    std::memmove(DestinationString->Buffer, SourceString->Buffer, bytes);
    DestinationString->Length = bytes;
    if (bytes + sizeof(WCHAR) <= DestinationString->MaximumLength)
        DestinationString->Buffer[bytes / sizeof(WCHAR)] = 0;
}

// All or nothing: when the result would not fit, the destination is left unchanged. An empty
// source succeeds without touching either buffer.
NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING Destination, PCUNICODE_STRING Source)
{
    if (Source->Length == 0) return STATUS_SUCCESS;
    if (Destination->Length + Source->Length > Destination->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
    std::memmove(reinterpret_cast<PCHAR>(Destination->Buffer) + Destination->Length, Source->Buffer,
                 Source->Length);
    Destination->Length = static_cast<USHORT>(Destination->Length + Source->Length);
    if (Destination->Length + sizeof(WCHAR) <= Destination->MaximumLength)
        Destination->Buffer[Destination->Length / sizeof(WCHAR)] = 0;
    return STATUS_SUCCESS;
}

// A null Source becomes an empty string and so succeeds.
NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING Destination, PCWSTR Source)
{
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, Source);
    return RtlAppendUnicodeStringToString(Destination, &s);
}

// Base 0 means 10. Digits are made least significant first and then reversed; 33 slots hold the 32
// binary digits of the largest ULONG. The do-while makes 0 print as "0". 255 in base 16 gives "FF"
// and needs MaximumLength of at least 6; with less, nothing is written.
NTSTATUS RtlIntegerToUnicodeString(ULONG Value, ULONG Base, PUNICODE_STRING String)
{
    if (Base == 0) Base = 10;
    if (Base != 2 && Base != 8 && Base != 10 && Base != 16) return STATUS_INVALID_PARAMETER;
    WCHAR digits[33];
    int n = 0;
    do {
        const ULONG d = Value % Base;
        digits[n++] = static_cast<WCHAR>(d < 10 ? L'0' + d : L'A' + d - 10);
        Value /= Base;
    } while (Value);
    if ((n + 1) * sizeof(WCHAR) > String->MaximumLength) return STATUS_BUFFER_OVERFLOW;
    for (int i = 0; i < n; ++i) String->Buffer[i] = digits[n - 1 - i];
    String->Buffer[n] = 0;
    String->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    return STATUS_SUCCESS;
}

// Lengths in bytes must match; case folding covers ASCII a to z only.
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2, BOOLEAN CaseInSensitive)
{
    if (String1->Length != String2->Length) return FALSE;
    for (USHORT i = 0; i < String1->Length / sizeof(WCHAR); ++i) {
        WCHAR a = String1->Buffer[i], b = String2->Buffer[i];
        if (CaseInSensitive) {
            if (a >= L'a' && a <= L'z') a = static_cast<WCHAR>(a - L'a' + L'A');
            if (b >= L'a' && b <= L'z') b = static_cast<WCHAR>(b - L'a' + L'A');
        }
        if (a != b) return FALSE;
    }
    return TRUE;
}

// Several statuses share a code (998, 5, 2, 1), so the mapping cannot be reversed; any status not
// listed gives 317.
ULONG RtlNtStatusToDosError(NTSTATUS Status)
{
    switch (Status) {
    case STATUS_SUCCESS: return 0;
    case STATUS_PENDING: return 997;                  // ERROR_IO_PENDING
    case STATUS_TIMEOUT: return 1460;                 // ERROR_TIMEOUT
    case STATUS_BUFFER_OVERFLOW: return 234;          // ERROR_MORE_DATA
    case STATUS_DATATYPE_MISALIGNMENT: return 998;    // ERROR_NOACCESS
    case STATUS_UNSUCCESSFUL: return 31;              // ERROR_GEN_FAILURE
    case STATUS_NOT_IMPLEMENTED: return 1;            // ERROR_INVALID_FUNCTION
    case STATUS_ACCESS_VIOLATION: return 998;         // ERROR_NOACCESS
    case STATUS_INVALID_HANDLE: return 6;             // ERROR_INVALID_HANDLE
    case STATUS_INVALID_PARAMETER: return 87;         // ERROR_INVALID_PARAMETER
    case STATUS_NO_SUCH_DEVICE: return 2;             // ERROR_FILE_NOT_FOUND
    case STATUS_INVALID_DEVICE_REQUEST: return 1;     // ERROR_INVALID_FUNCTION
    case STATUS_ACCESS_DENIED: return 5;              // ERROR_ACCESS_DENIED
    case STATUS_BUFFER_TOO_SMALL: return 122;         // ERROR_INSUFFICIENT_BUFFER
    case STATUS_OBJECT_NAME_INVALID: return 123;      // ERROR_INVALID_NAME
    case STATUS_OBJECT_NAME_NOT_FOUND: return 2;      // ERROR_FILE_NOT_FOUND
    case STATUS_OBJECT_NAME_COLLISION: return 183;    // ERROR_ALREADY_EXISTS
    case STATUS_DELETE_PENDING: return 5;             // ERROR_ACCESS_DENIED
    case STATUS_INSUFFICIENT_RESOURCES: return 1450;  // ERROR_NO_SYSTEM_RESOURCES
    case STATUS_DEVICE_NOT_CONNECTED: return 1167;    // ERROR_DEVICE_NOT_CONNECTED
    case STATUS_DEVICE_NOT_READY: return 21;          // ERROR_NOT_READY
    case STATUS_NOT_SUPPORTED: return 50;             // ERROR_NOT_SUPPORTED
    case STATUS_CANCELLED: return 995;                // ERROR_OPERATION_ABORTED
    case STATUS_INVALID_DEVICE_STATE: return 5023;    // ERROR_INVALID_STATE
    default: return 317;                              // ERROR_MR_MID_NOT_FOUND: no mapping
    }
}
