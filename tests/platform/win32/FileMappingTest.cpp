/*
 * Checks the lifetime of named memory mappings. A mapping created here is opened by a second
 * process, stays after this process lets go while the child still holds it, disappears once the
 * child exits, and comes back zeroed when created again. A view alone also keeps a mapping alive
 * after its handle is closed.
 */
#include <windows.h>

#include "ChildProcess.h"

#include <gtest/gtest.h>

namespace {

const DWORD kSize = 24968;

DWORD* MapWords(HANDLE mapping) { return static_cast<DWORD*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)); }

TEST(FileMapping, IsSharedAcrossProcessesAndReleasedWithItsLastHolder)
{
    const char* name = "MIRU_SHARED_MEM";
    HANDLE mine = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, name);
    ASSERT_NE(mine, nullptr);
    // Zero means this call created the mapping rather than opening one that already existed.
    EXPECT_EQ(GetLastError(), 0u);
    DWORD* words = MapWords(mine);
    ASSERT_NE(words, nullptr);
    // 24968 bytes hold 6242 words, so the last is index 6241, and it starts at zero.
    EXPECT_EQ(words[kSize / 4 - 1], 0u);
    words[0] = 0x1234;

    ChildProcess child({WIN32_MAPPING_CHILD, name, std::to_string(kSize)});
    // 4660 is the 0x1234 written above.
    EXPECT_EQ(child.ReadLine(), "183 4660");  // it existed, with our word in it
    EXPECT_EQ(child.ReadLine(), "written");
    EXPECT_EQ(words[0], 0xC0FFEEu);

    // The child still holds it: gone from this process, the mapping stays.
    EXPECT_TRUE(UnmapViewOfFile(words));
    EXPECT_TRUE(CloseHandle(mine));
    HANDLE again = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    ASSERT_NE(again, nullptr);
    words = MapWords(again);
    EXPECT_EQ(words[0], 0xC0FFEEu);
    UnmapViewOfFile(words);
    CloseHandle(again);

    // Ending the child's input ends its read loop, so the child exits with status 0 and the last
    // holder is gone.
    child.CloseInput();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});

    HANDLE fresh = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, name);
    EXPECT_EQ(GetLastError(), 0u);
    words = MapWords(fresh);
    EXPECT_EQ(words[0], 0u);
    UnmapViewOfFile(words);
    CloseHandle(fresh);
}

TEST(FileMapping, AViewKeepsTheMappingAfterItsHandleIsClosed)
{
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 3005, "LogLevel");
    auto* bytes = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    CloseHandle(mapping);
    bytes[3004] = 7;
    HANDLE second = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 3005, "LogLevel");
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ALREADY_EXISTS});
    auto* other = static_cast<BYTE*>(MapViewOfFile(second, FILE_MAP_WRITE, 0, 0, 0));
    EXPECT_EQ(other[3004], 7);
    // A second view of the same mapping gets its own address; the first view can be unmapped only
    // once.
    EXPECT_NE(other, bytes);
    UnmapViewOfFile(other);
    UnmapViewOfFile(bytes);
    CloseHandle(second);
    EXPECT_FALSE(UnmapViewOfFile(bytes));
}

}  // namespace
