/*
 * Names the files in a session directory, checks that the directory belongs to this user with mode
 * 0700, and connects to the host's SOCK_SEQPACKET socket through a descriptor of that directory.
 */
#include "session/Endpoint.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace session {

std::string EndpointPath(const std::string& directory) { return directory + "/endpoint"; }
std::string JoinLockPath(const std::string& directory) { return directory + "/join.lock"; }
std::string HostLockPath(const std::string& directory) { return directory + "/host.lock"; }
std::string HostLogPath(const std::string& directory) { return directory + "/host.log"; }

bool MakePrivateDirectory(const std::string& directory)
{
    struct stat st{};
    // Lstat does not follow a symbolic link, so a link fails S_ISDIR and is refused.
    if (lstat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
    if ((st.st_mode & 0777) != 0700 && chmod(directory.c_str(), 0700) != 0) return false;
    // The mode is read again after chmod, so success means the directory was seen to be 0700.
    return lstat(directory.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700;
}

sockaddr_un EndpointAddress(int directoryFd)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Sun_path holds only about a hundred bytes; naming the socket through the /proc link of the
    // open directory keeps the path short whatever the directory's depth.
    const std::string path = "/proc/self/fd/" + std::to_string(directoryFd) + "/endpoint";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

std::string MachinePath(const char* value)
{
    if (!value || !*value) return {};
    char* resolved = realpath(value, nullptr);
    // When realpath fails, for instance on a missing file, the value itself is returned.
    std::string path = resolved ? resolved : value;
    free(resolved);
    return path;
}

int ConnectEndpoint(const std::string& directory)
{
    // O_PATH opens the directory only to name it; the descriptor is closed once connect is done.
    const int dir = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    const sockaddr_un address = EndpointAddress(dir);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        fd = -1;
    }
    close(dir);
    return fd;
}

}  // namespace session
