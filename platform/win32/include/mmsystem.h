// Multimedia timer: a millisecond counter that wraps at 2^32.
#pragma once

#include <windows.h>

DWORD WINAPI timeGetTime();
