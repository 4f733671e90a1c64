// The framework's socket start-up.
#pragma once

#include <winsock2.h>  // before windows.h, which would bring the older winsock.h

#include <afxwin.h>

// Starts Windows Sockets 1.1; FALSE when the socket layer cannot start.
BOOL AfxSocketInit(WSADATA* data = nullptr);
