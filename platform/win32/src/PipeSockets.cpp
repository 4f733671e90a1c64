/*
 * Maps pipe names to directories of the session and keeps two kinds of file in them: dot-prefixed
 * server markers guarded by flock, and instance sockets. Servers hold a marker between MarkServer
 * and UnmarkServer; clients list the instances, reach each one through Address on an open
 * descriptor of the directory, and ask ServerRunning to tell a busy pipe from an absent one.
 */
#include "PipeSockets.h"

#include "Paths.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <vector>

namespace win32::pipes {

std::string Directory(const std::string& pipeName, bool create)
{
    std::string name = pipeName;
    // Lowercases and turns both kinds of slash into '_', so "Foo\Bar" becomes "foo_bar" and the
    // name stays a single component under the pipes directory.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return c == '/' || c == '\\' ? '_' : static_cast<char>(std::tolower(c));
    });
    // These would name the pipes directory itself or its parent.
    if (name.empty() || name == "." || name == "..") return "";
    const std::string directory = SessionDirectory("pipes") + "/" + name;
    if (create) return MakeDirectories(directory) ? directory : "";
    struct stat st{};
    return stat(directory.c_str(), &st) == 0 ? directory : "";
}

namespace {
constexpr char kServerPrefix[] = ".server-";
}

int MarkServer(int directoryFd, const std::string& marker)
{
    const int fd = openat(directoryFd, (kServerPrefix + marker).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // The shared lock lasts while the descriptor is open, so it goes away with the server process.
    if (fd >= 0) flock(fd, LOCK_SH);
    return fd;
}

void UnmarkServer(int directoryFd, const std::string& marker, int markerFd)
{
    unlinkat(directoryFd, (kServerPrefix + marker).c_str(), 0);
    if (markerFd >= 0) close(markerFd);
}

bool ServerRunning(const std::string& directory)
{
    bool running = false;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (strncmp(entry->d_name, kServerPrefix, sizeof kServerPrefix - 1) != 0) continue;
            const std::string path = directory + "/" + entry->d_name;
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            // An exclusive lock is granted only when no server holds its shared one.
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());  // left by a server that died
            else running = true;
            close(fd);
        }
        closedir(dir);
    }
    return running;
}

std::vector<std::string> Instances(const std::string& directory)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

sockaddr_un Address(int directoryFd, const std::string& instance)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/proc/self/fd/" + std::to_string(directoryFd) + "/" + instance;
    // The zeroed address keeps sun_path terminated even when the path is cut short.
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

}  // namespace win32::pipes
