// The folder under which the stand-in keeps the simulated PC's drives and the sessions' namespaces.
#pragma once

#include <string>

namespace session {

// $BRIMLO_ROOT, else $XDG_DATA_HOME/brimlo, else ~/.local/share/brimlo.
std::string RootDirectory();

}  // namespace session
