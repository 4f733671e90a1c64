// The process's handle table. An object lives while a handle or an operation in flight holds it;
// its destructor releases what it stands for (descriptor, device file, mapping).
#pragma once

#include <windows.h>

#include <memory>

namespace win32 {

struct KernelObject {
    virtual ~KernelObject() = default;
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> Lookup(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

}  // namespace win32
