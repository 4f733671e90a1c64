/*
 * Chooses the root from the environment: the first of three sources that is set and not empty.
 */
#include "session/Root.h"

#include <cstdlib>

namespace session {

std::string RootDirectory()
{
    if (const char* root = std::getenv("BRIMLO_ROOT"); root && *root) return root;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/brimlo";
    const char* home = std::getenv("HOME");
    // Without HOME the path falls back under /tmp.
    return std::string(home && *home ? home : "/tmp") + "/.local/share/brimlo";
}

}  // namespace session
