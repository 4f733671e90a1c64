// The directory the platform keeps drives, registry and pipes under for this test: BRIMLO_ROOT as
// ctest sets it, else (a test run by hand) one of the user's own below the temporary directory, set
// into the environment so that the platform and child processes use it too.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

inline std::string TestRoot()
{
    static const std::string root = [] {
        if (const char* set = std::getenv("BRIMLO_ROOT"); set && *set) return std::string(set);
        const std::string own =
            (std::filesystem::temp_directory_path() / ("brimlo-test-" + std::to_string(getuid()))).string();
        setenv("BRIMLO_ROOT", own.c_str(), 1);
        return own;
    }();
    return root;
}
