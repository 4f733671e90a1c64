/*
 * Application object of the library: starts Windows sockets and installs the keyboard hook at
 * init, and removes the hook at exit.
 */
#include "KavrinDll.h"

#include <afxsock.h>

#include "KeyboardHook.h"

BEGIN_MESSAGE_MAP(CKavrinDllApp, CWinApp)
END_MESSAGE_MAP()

CKavrinDllApp::CKavrinDllApp() = default;

CKavrinDllApp::~CKavrinDllApp() = default;

BOOL CKavrinDllApp::InitInstance()
{
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!AfxSocketInit()) {
        AfxMessageBox(IDP_SOCKETS_INIT_FAILED, MB_OK);
        // When the socket start fails, no hook is installed.
        return FALSE;
    }
    InstallKeyboardHook();
    return TRUE;
}

int CKavrinDllApp::ExitInstance()
{
    RemoveKeyboardHook();
    return CWinApp::ExitInstance();
}
