// Handles of kernel objects (events, files, devices, mappings, pipe ends, registry keys).
#pragma once

#include "win32/Types.h"

// Closes any handle of this layer. FALSE with ERROR_INVALID_HANDLE for an unknown handle; quietly
// TRUE for INVALID_HANDLE_VALUE, which callers close for slots whose open failed.
BOOL WINAPI CloseHandle(HANDLE handle);
