// Named pipes over Unix sockets. A pipe is a directory of the session; each free instance is a
// listening socket in it with room for exactly one connection, which its server unlinks before
// accepting. So a free instance exists exactly while its socket file does.
#pragma once

#include <string>
#include <sys/un.h>
#include <vector>

namespace win32::pipes {

// The byte a server sends on a connection it took: a connect that its instance dropped unseen
// ends without it.
constexpr char kConnected = 1;

// The pipe's directory (created on demand when create is set; "" when missing otherwise).
std::string Directory(const std::string& pipeName, bool create);
// A running server keeps a shared lock on a marker file of its own in the directory, so that
// clients tell "all instances busy" from "no server". Returns the marker's descriptor, or -1.
int MarkServer(int directoryFd, const std::string& marker);
void UnmarkServer(int directoryFd, const std::string& marker, int markerFd);
bool ServerRunning(const std::string& directory);
// Names of the instance sockets in the directory, sorted.
std::vector<std::string> Instances(const std::string& directory);
// The address of an instance, short enough for sun_path however deep the directory lies: the
// directory is reached through an open descriptor of it.
sockaddr_un Address(int directoryFd, const std::string& instance);

}  // namespace win32::pipes
