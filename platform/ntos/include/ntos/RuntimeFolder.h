// Where the simulated machine's run-time modules live (the driver module among them).
#pragma once

#include <string>

namespace ntos {

// $BRIMLO_RUNTIME_DIR when set, else the folder this kernel module was loaded from: the build puts
// the run-time modules next to it, and so does the install (lib/brimlo/, beside libBrimlo.so).
std::string RuntimeFolder();

}  // namespace ntos
