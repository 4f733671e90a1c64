#include "ModuleInstaller.h"

#include "ntos/RuntimeFolder.h"
#include "session/Root.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace host {
namespace {

namespace fs = std::filesystem;

// Through a file of its own and a rename, so that a reader never sees half a module, also while
// the hosts of other sessions on the same root place theirs.
void Place(const fs::path& module, const fs::path& target)
{
    if (!fs::is_regular_file(module)) return;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    const fs::path staging = target.string() + "." + std::to_string(getpid());
    if (!error) fs::copy_file(module, staging, fs::copy_options::overwrite_existing, error);
    if (!error) fs::rename(staging, target, error);
    if (!error) return;
    std::error_code ignored;
    fs::remove(staging, ignored);
    std::fprintf(stderr, "brimlo: installing %s as %s failed: %s\n", module.c_str(), target.c_str(),
                 error.message().c_str());
}

}  // namespace

void InstallModules()
{
    const fs::path runtime = ntos::RuntimeFolder();
    const fs::path system = fs::path(session::RootDirectory()) / "c/Windows/System32";
    Place(runtime / "Brimlo.sys", system / "Drivers/Brimlo.sys");
    Place(runtime / "../libBrimlo.so", system / "Brimlo.dll");
}

}  // namespace host
