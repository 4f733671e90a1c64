// Where a session's host listens: a socket in a directory of the session that only its user can
// enter, with the locks that order starting, joining and leaving.
#pragma once

#include <string>
#include <sys/un.h>

namespace session {

std::string EndpointPath(const std::string& directory);     // the host's SOCK_SEQPACKET socket
std::string JoinLockPath(const std::string& directory);     // clients share it while they connect
std::string HostLockPath(const std::string& directory);     // held by the running host
std::string HostLogPath(const std::string& directory);      // the host's standard error

// Makes the directory private (0700) if it is this user's; false when it is not a directory of
// this user with that mode afterwards (a symbolic link, another owner).
bool MakePrivateDirectory(const std::string& directory);

// The endpoint's socket address through an open descriptor of its directory, which keeps it short
// however deep the session directory lies.
struct sockaddr_un EndpointAddress(int directoryFd);

// The machine description named by a BRIMLO_MACHINE value, as its real path where it resolves
// (clients and their host compare them); empty when none is named.
std::string MachinePath(const char* value);

// Connects to the endpoint; -1 when nobody listens there.
int ConnectEndpoint(const std::string& directory);

}  // namespace session
