/*
 * Maps Windows module calls onto the dynamic loader. An HMODULE is the address of an object's
 * first loadable segment, found by walking dl_iterate_phdr. dlopen handles are held only briefly,
 * to look up symbols or drop references. LoadLibraryA tries the given name and, for a .dll name, a
 * lib*.so form. A DllEntry attach that fails during that dlopen turns into an initialisation error
 * instead of aborting the process. Thread-local depth counters tell DllEntry whether it runs
 * inside LoadLibraryA or FreeLibrary. Strings registered per module are served by LoadStringA.
 */
#include <windows.h>

#include "Paths.h"
#include "ProcessEnd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <mutex>
#include <optional>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace win32 {
namespace {

// An HMODULE is the address of the module's image, as on Windows.
struct ModuleInfo {
    HMODULE base;
    std::string path;
};

std::string ProgramPath()
{
    char path[4096];
    // readlink does not terminate the text, so only the returned length is used; on failure the
    // path is empty.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

std::vector<ModuleInfo> LoadedModules()
{
    std::vector<ModuleInfo> modules;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            // Adding the first PT_LOAD segment's address to the load bias gives where the image
            // starts in memory.
            ElfW(Addr) first = 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type == PT_LOAD) {
                    first = info->dlpi_phdr[i].p_vaddr;
                    break;
                }
            }
            const auto base = reinterpret_cast<HMODULE>(info->dlpi_addr + first);
            // The main program is reported with an empty name, so its path is read from
            // /proc/self/exe.
            const bool program = !info->dlpi_name || !*info->dlpi_name;
            static_cast<std::vector<ModuleInfo>*>(out)->push_back({base, program ? ProgramPath() : info->dlpi_name});
            return 0;
        },
        &modules);
    return modules;
}

std::optional<ModuleInfo> ModuleAt(HMODULE base)
{
    const auto modules = LoadedModules();
    // A null base stands for the first module listed, which dl_iterate_phdr reports as the main
    // program.
    if (!base) return modules.empty() ? std::nullopt : std::optional(modules.front());
    for (const auto& module : modules)
        if (module.base == base) return module;
    return std::nullopt;
}

HMODULE ModuleContaining(const void* address)
{
    Dl_info info{};
    return dladdr(address, &info) ? static_cast<HMODULE>(info.dli_fbase) : nullptr;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool EndsWithDll(const std::string& name)
{
    // Requires more than four characters, so ".dll" alone does not count; the suffix is matched
    // case-insensitively.
    return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".dll") == 0;
}

// "dir/X.dll" -> "dir/libX.so"
std::string SharedObjectName(const std::string& name)
{
    const size_t slash = name.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // The last four characters are dropped whatever their case, e.g. "net.DLL" becomes
    // "libnet.so".
    return name.substr(0, start) + "lib" + name.substr(start, name.size() - start - 4) + ".so";
}

// A dlopen handle of a loaded module, or nullptr; the caller closes it.
void* HandleOf(HMODULE module)
{
    const auto info = ModuleAt(module);
    if (!info) return nullptr;
    // RTLD_NOLOAD returns a handle only for an object that is already loaded, and that handle adds
    // a reference; a null module opens the main program.
    return module ? dlopen(info->path.c_str(), RTLD_NOW | RTLD_NOLOAD) : dlopen(nullptr, RTLD_NOW);
}

// Attach failures of entry functions run while this thread is inside LoadLibraryA.
thread_local int t_loadDepth = 0;
// Set by a DllEntry constructor whose attach fails during LoadLibraryA's dlopen, and read straight
// afterwards.
thread_local bool t_attachFailed = false;
// Modules detached while this thread is inside FreeLibrary; any other detach is the process's exit.
thread_local int t_freeDepth = 0;

std::mutex g_stringLock;
std::map<std::pair<HMODULE, UINT>, std::string> g_strings;

}  // namespace

DllEntry::DllEntry(DLL_ENTRY_FUNCTION entry, const void* anchor)
    : m_entry(entry), m_module(ModuleContaining(anchor)), m_attached(false)
{
    // Inside LoadLibraryA this is a dynamic load, so lpReserved is null.
    const bool loading = t_loadDepth > 0;
    // lpReserved is non-NULL for a module linked at start, as on Windows.
    m_attached = m_entry(m_module, DLL_PROCESS_ATTACH, loading ? nullptr : reinterpret_cast<LPVOID>(1)) != FALSE;
    if (m_attached) return;
    if (loading) {
        t_attachFailed = true;
        return;
    }
    // Outside a load, a failed attach ends the process.
    const auto info = ModuleAt(m_module);
    fprintf(stderr, "%s: initialisation failed; the program cannot start\n", info ? info->path.c_str() : "module");
    std::abort();
}

DllEntry::~DllEntry()
{
    if (!m_attached) return;
    // A destructor that runs outside FreeLibrary is taken as process exit.
    const bool exiting = t_freeDepth == 0;
    // As on Windows, the process's other threads end before its modules detach at exit, and
    // lpReserved is non-NULL then.
    if (exiting) BeginProcessEnd();
    m_entry(m_module, DLL_PROCESS_DETACH, exiting ? reinterpret_cast<LPVOID>(1) : nullptr);
}

void RegisterString(const void* anchor, UINT id, const char* text)
{
    std::lock_guard lk(g_stringLock);
    // Keyed by the module containing anchor and the id; registering the same pair again replaces
    // the text.
    g_strings[{ModuleContaining(anchor), id}] = text;
}

}  // namespace win32

using namespace win32;

HMODULE WINAPI LoadLibraryA(LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path = name;
    // A backslash or a drive letter marks a Windows path, which is converted to a host path first.
    if (path.find('\\') != std::string::npos || IsDrivePath(path)) path = HostPath(path);
    std::vector<std::string> candidates{path};
    if (EndsWithDll(path)) candidates.push_back(SharedObjectName(path));
    for (const auto& candidate : candidates) {
        // The depth is raised around dlopen so that DllEntry constructors running inside it know
        // they are part of a load; the flag is cleared for each candidate.
        ++t_loadDepth;
        t_attachFailed = false;
        void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        const bool failed = t_attachFailed;
        --t_loadDepth;
        if (!handle) continue;
        // An attach failed during this load, so the object is closed and the call fails.
        if (failed) {
            dlclose(handle);
            SetLastError(ERROR_DLL_INIT_FAILED);
            return nullptr;
        }
        link_map* map = nullptr;
        // The loaded object is located by matching its link-map name against the phdr walk. The
        // handle stays open as the reference FreeLibrary drops later.
        dlinfo(handle, RTLD_DI_LINKMAP, &map);
        for (const auto& module : LoadedModules())
            if (map && module.path == map->l_name) return module.base;
        dlclose(handle);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE module)
{
    // A null module is rejected here, although HandleOf would accept it.
    void* handle = module ? HandleOf(module) : nullptr;
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // The depth marks detaches during these closes as an unload rather than process exit.
    ++t_freeDepth;
    dlclose(handle);  // the reference HandleOf took
    dlclose(handle);  // the reference LoadLibraryA took
    --t_freeDepth;
    return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name)
{
    void* handle = HandleOf(module);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* symbol = name ? dlsym(handle, name) : nullptr;
    // The reference HandleOf added is dropped at once.
    dlclose(handle);
    if (!symbol) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name)
{
    const auto modules = LoadedModules();
    if (!name) return modules.empty() ? nullptr : modules.front().base;
    // Only base names are compared, case-insensitively, both as given and in the lib*.so form.
    const std::string wanted = BaseName(HostPath(name));
    const std::string alias = EndsWithDll(wanted) ? SharedObjectName(wanted) : wanted;
    for (const auto& module : modules) {
        const std::string file = BaseName(module.path);
        if (strcasecmp(file.c_str(), wanted.c_str()) == 0 || strcasecmp(file.c_str(), alias.c_str()) == 0)
            return module.base;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    const auto info = ModuleAt(module);
    if (!info || !buffer || size == 0) {
        // An unknown module reports ERROR_MOD_NOT_FOUND; a missing or empty buffer reports
        // ERROR_INSUFFICIENT_BUFFER.
        SetLastError(info ? ERROR_INSUFFICIENT_BUFFER : ERROR_MOD_NOT_FOUND);
        return 0;
    }
    // Example: with size 5 and path "/a/bcdef", four characters are copied, and the call returns 5
    // with ERROR_INSUFFICIENT_BUFFER set.
    const size_t length = std::min<size_t>(info->path.size(), size - 1);
    memcpy(buffer, info->path.data(), length);
    buffer[length] = '\0';
    if (length < info->path.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return static_cast<DWORD>(length);
}

int WINAPI LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size)
{
    std::lock_guard lk(g_stringLock);
    auto it = g_strings.find({module, id});
    // With a null module, the first entry with this id in map order is used.
    if (it == g_strings.end() && !module) {
        for (it = g_strings.begin(); it != g_strings.end() && it->first.second != id; ++it) {}
    }
    if (it == g_strings.end() || !buffer || size <= 0) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    // Unlike GetModuleFileNameA, truncation is silent: the copied length is returned.
    const size_t length = std::min<size_t>(it->second.size(), static_cast<size_t>(size) - 1);
    memcpy(buffer, it->second.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}
