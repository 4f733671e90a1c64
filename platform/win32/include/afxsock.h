// The framework's socket start-up.
#pragma once

#include <afxwin.h>
#include <winsock2.h>

// Starts Windows Sockets 1.1; FALSE when the socket layer cannot start.
BOOL AfxSocketInit(WSADATA* data = nullptr);
