// The library's application object: its initialisation starts the socket layer and installs the
// debug hot keys on the loading thread; its exit removes them.
#pragma once

#include <afxwin.h>

// String resource shown when the socket layer cannot be started.
#define IDP_SOCKETS_INIT_FAILED 101

class CKavrinDllApp : public CWinApp {
public:
    CKavrinDllApp();
    ~CKavrinDllApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CKavrinDllApp theApp;
