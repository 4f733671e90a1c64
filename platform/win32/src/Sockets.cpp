/*
 * Stubs Winsock start-up and cleanup; a test hook makes WSAStartup fail with WSASYSNOTREADY.
 */
#include <winsock2.h>

#include "win32/TestHooks.h"

#include <atomic>

namespace {
std::atomic<bool> g_failStartup{false};
}

int WINAPI WSAStartup(WORD version, LPWSADATA data)
{
    if (g_failStartup) return WSASYSNOTREADY;
    if (data) {
        *data = WSADATA{};
        data->wVersion = version;
        // Echoes the requested version, with 2.2 as the highest offered.
        data->wHighVersion = MAKEWORD(2, 2);
    }
    return 0;
}

int WINAPI WSACleanup() { return 0; }

void win32::test::FailSocketStartup(bool fail) { g_failStartup = fail; }
