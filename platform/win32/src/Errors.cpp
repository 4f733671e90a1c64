/*
 * Keeps the Win32 last error per thread, and turns RaiseException into a thrown
 * StructuredException that carries an EXCEPTION_RECORD.
 */
#include <windows.h>

#include <algorithm>

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError() { return t_lastError; }

void WINAPI SetLastError(DWORD error) { t_lastError = error; }

StructuredException::StructuredException(DWORD code, DWORD flags, DWORD argc, const ULONG_PTR* argv)
    : m_record{}, m_pointers{}
{
    m_record.ExceptionCode = code;
    m_record.ExceptionFlags = flags;
    // A null argv gives no parameters. Otherwise at most EXCEPTION_MAXIMUM_PARAMETERS are kept and
    // the rest are dropped.
    m_record.NumberParameters = argv ? std::min<DWORD>(argc, EXCEPTION_MAXIMUM_PARAMETERS) : 0;
    std::copy_n(argv ? argv : m_record.ExceptionInformation, m_record.NumberParameters, m_record.ExceptionInformation);
}

void WINAPI RaiseException(DWORD code, DWORD flags, DWORD argc, const ULONG_PTR* argv)
{
    throw StructuredException(code, flags, argc, argv);
}
