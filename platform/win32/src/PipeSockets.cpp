#include "PipeSockets.h"

#include "Paths.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <vector>

namespace win32::pipes {

std::string Directory(const std::string& pipeName, bool create)
{
    std::string name = pipeName;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
        return c == '/' || c == '\\' ? '_' : static_cast<char>(std::tolower(c));
    });
    if (name.empty() || name == "." || name == "..") return "";
    const std::string directory = SessionDirectory("pipes") + "/" + name;
    if (create) return MakeDirectories(directory) ? directory : "";
    struct stat st{};
    return stat(directory.c_str(), &st) == 0 ? directory : "";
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
    strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

}  // namespace win32::pipes
