/*
 * Finds the folder for runtime files: a non-empty BRIMLO_RUNTIME_DIR wins, else the folder of the
 * binary holding this code, else ".".
 */
#include "ntos/RuntimeFolder.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

std::string ntos::RuntimeFolder()
{
    if (const char* folder = std::getenv("BRIMLO_RUNTIME_DIR"); folder && *folder) return folder;
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&RuntimeFolder), &info) || !info.dli_fname) return ".";
    return std::filesystem::absolute(info.dli_fname).parent_path().string();
}
