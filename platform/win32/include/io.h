// The C runtime's file existence test, on mapped Windows paths.
#pragma once

#include <windows.h>

int _access(const char* path, int mode);
