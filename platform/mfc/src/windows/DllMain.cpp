// The entry of a regular DLL built with the framework: Windows calls it after the runtime built the
// module's static objects.
#include <afxwin.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    return AfxDllMain(module, reason, reserved);
}
