// Named file mappings backed by the paging file, shared by every process of the session
// (BRIMLO_SESSION). A mapping lives while any process holds a handle or a view of it.
#pragma once

#include "win32/Types.h"

#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
#define FILE_MAP_WRITE 0x0002
#define FILE_MAP_READ 0x0004
#define FILE_MAP_ALL_ACCESS 0x000F001F

// Opens the mapping if it exists (GetLastError() == ERROR_ALREADY_EXISTS), else creates it zeroed.
HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD sizeHigh,
                                 DWORD sizeLow, LPCSTR name);
#define CreateFileMapping CreateFileMappingA
// NULL with ERROR_FILE_NOT_FOUND when no process holds the mapping.
HANDLE WINAPI OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
#define OpenFileMapping OpenFileMappingA
LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL WINAPI UnmapViewOfFile(LPCVOID view);
