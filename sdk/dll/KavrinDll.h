// The library's application object: its initialisation starts the socket layer and installs the
// debug hot keys on the loading thread; its exit removes them.
#pragma once

#include <afxwin.h>

#include "resource.h"

class CKavrinDllApp : public CWinApp {
public:
    CKavrinDllApp();
    ~CKavrinDllApp() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    DECLARE_MESSAGE_MAP()
};

extern CKavrinDllApp theApp;
