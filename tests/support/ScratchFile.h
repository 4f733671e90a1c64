// Paths for files a test writes, inside the test's own root: parallel runs never share them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace brimlo::testing {

inline std::string ScratchPath(const std::string& name)
{
    const char* root = std::getenv("BRIMLO_ROOT");
    const std::filesystem::path directory =
        std::filesystem::path(root ? root : ::testing::TempDir()) / "scratch";
    std::filesystem::create_directories(directory);
    return (directory / name).string();
}

}  // namespace brimlo::testing
