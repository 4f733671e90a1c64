// Loadable modules over the dynamic loader, their entry functions, and string resources.
#pragma once

#include "win32/Types.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

typedef BOOL(WINAPI* DLL_ENTRY_FUNCTION)(HINSTANCE module, DWORD reason, LPVOID reserved);

// "X.dll" also finds libX.so; backslashed paths are mapped as file names are. NULL with
// ERROR_DLL_INIT_FAILED when the module's entry function fails its attach.
HMODULE WINAPI LoadLibraryA(LPCSTR name);
#define LoadLibrary LoadLibraryA
BOOL WINAPI FreeLibrary(HMODULE module);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
// NULL: the program; "X.dll" or "libX.so": the loaded module of that name.
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
#define GetModuleHandle GetModuleHandleA
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
#define GetModuleFileName GetModuleFileNameA

int WINAPI LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);
#define LoadString LoadStringA

namespace win32 {

// Runs a module's entry function: DLL_PROCESS_ATTACH when constructed, DLL_PROCESS_DETACH when
// destroyed (never after a failed attach). A failed attach makes LoadLibraryA unload the module
// and fail; in a module linked at start it ends the process with a message.
class DllEntry {
public:
    DllEntry(DLL_ENTRY_FUNCTION entry, const void* anchor);
    ~DllEntry();
    DllEntry(const DllEntry&) = delete;
    DllEntry& operator=(const DllEntry&) = delete;

private:
    DLL_ENTRY_FUNCTION m_entry;
    HINSTANCE m_module;
    bool m_attached;
};

void RegisterString(const void* anchor, UINT id, const char* text);

}  // namespace win32

// Place last in the file that defines the module's globals: objects of one file are built in
// order and destroyed in reverse, so the entry sees them all built at attach and at detach.
#define BRIMLO_DLL_ENTRY(entryFunction) \
    static ::win32::DllEntry g_brimloDllEntry((entryFunction), &g_brimloDllEntry)

// A string resource of the module that contains this line.
#define BRIMLO_STRING_RESOURCE(id, text) \
    static const bool g_brimloString##id = (::win32::RegisterString(&g_brimloString##id, (id), (text)), true)
