// Objects that ReadFile, WriteFile and FlushFileBuffers work on, and the openers CreateFileA
// hands names to.
#pragma once

#include "HandleTable.h"

#include <string>

namespace win32 {

// Each returns false after SetLastError.
struct Stream : KernelObject {
    virtual bool Read(void* buffer, DWORD size, DWORD* done) = 0;
    virtual bool Write(const void* buffer, DWORD size, DWORD* done) = 0;
    virtual bool Flush() = 0;
};

// "\\.\pipe\<name>"
HANDLE OpenPipeClient(const std::string& name);
// A device interface path or a "\\.\" device name.
HANDLE OpenDevice(const std::string& path);

}  // namespace win32
