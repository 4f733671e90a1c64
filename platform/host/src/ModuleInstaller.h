// What the installer leaves on the simulated PC: the library in the system directory and the driver
// in its Drivers folder, where Windows keeps them and where the version exports look.
#pragma once

namespace host {

// Copies the run-time folder's Brimlo.sys to C:\Windows\System32\Drivers and the libBrimlo.so beside
// that folder to C:\Windows\System32\Brimlo.dll, replacing what an earlier host placed. A module
// that is missing is left out; a copy that fails is reported on stderr.
void InstallModules();

}  // namespace host
