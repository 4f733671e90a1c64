/*
 * Tests the layer that maps Windows drive paths onto host directories under the test root. It
 * covers directory queries, lookup that ignores case but keeps the case a name was made with,
 * CreateFileA dispositions and their last errors, appending and seeking, wildcard search, and
 * CFileFind. Helpers write through the Win32 calls and check results on the host through HostPath,
 * so both views must agree.
 */
#include <afx.h>
#include <io.h>
#include <windows.h>

#include "TestRoot.h"
#include "win32/TestHooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// Before any test: every path below depends on it.
const std::string kRoot = TestRoot();

// Returns an empty string when the host file can't be opened.
std::string ReadHost(const std::string& windowsPath)
{
    std::ifstream in(win32::test::HostPath(windowsPath), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteWhole(const char* name, const std::string& text)
{
    const HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
    EXPECT_EQ(written, text.size());
    CloseHandle(file);
}

// A directory on the C: drive (which GetWindowsDirectoryA brings into being).
void MakeDirectory(const char* windowsPath)
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    // The result is ignored, so a directory that already exists is kept as it is.
    CreateDirectoryA(windowsPath, nullptr);
}

// The same, empty, whatever an earlier run left in it or named it.
void MakeEmptyDirectory(const char* windowsPath)
{
    // Loops until the name resolves to nothing on the host, so the directory is then made with the
    // case given here.
    while (std::filesystem::exists(win32::test::HostPath(windowsPath)))
        std::filesystem::remove_all(win32::test::HostPath(windowsPath));
    MakeDirectory(windowsPath);
}

std::vector<std::string> HostEntries(const char* windowsPath)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(win32::test::HostPath(windowsPath)))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(Directories, AnswerDrivePathsThatExistUnderTheRoot)
{
    char buffer[100];
    // The length excludes the terminator: "C:\Windows" is 10 characters and "C:\Windows\System32"
    // is 19.
    EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 10u);
    EXPECT_STREQ(buffer, "C:\\Windows");
    EXPECT_EQ(GetSystemDirectoryA(buffer, sizeof buffer), 19u);
    EXPECT_STREQ(buffer, "C:\\Windows\\System32");
    const std::string host = win32::test::HostPath(buffer);
    EXPECT_STRCASEEQ(host.c_str(), (kRoot + "/c/windows/system32").c_str());  // as named when first made
    struct stat st{};
    EXPECT_EQ(stat(host.c_str(), &st), 0);

    char small[10] = "untouched";
    // Ten bytes can't hold 10 characters plus a terminator, so the call returns 11, the size
    // needed including the terminator.
    EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), 11u);  // the size needed, nothing written
    EXPECT_STREQ(small, "untouched");
}

TEST(Files, DrivePathsAreCaseInsensitiveAndBackslashed)
{
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    WriteWhole((std::string(system) + "\\Mixed.Case").c_str(), "content");
    // Written through one case and read on the host through another.
    EXPECT_EQ(ReadHost("c:\\WINDOWS\\system32\\mixed.case"), "content");
    EXPECT_EQ(_access("C:\\windows\\SYSTEM32\\MIXED.CASE", 0), 0);
    EXPECT_EQ(_access("C:\\windows\\SYSTEM32\\absent", 0), -1);
}

// Windows keeps the case a name was created with and finds it under any case.
TEST(Files, NamesKeepTheirCaseAndAreFoundWithoutIt)
{
    MakeEmptyDirectory("C:\\CaseKept");
    const std::vector<std::string> onlyTheLog{"SDK-(00042)[Log].log"};
    WriteWhole("C:\\casekept\\SDK-(00042)[Log].log", "first");
    EXPECT_EQ(HostEntries("C:\\CASEKEPT"), onlyTheLog);
    // The directory keeps the case MakeEmptyDirectory gave it, even though it is looked up in
    // lower case.
    EXPECT_EQ(std::filesystem::path(win32::test::HostPath("c:\\casekept")).filename(), "CaseKept");

    const char* other = "C:\\CASEKEPT\\sdk-(00042)[LOG].LOG";
    EXPECT_EQ(ReadHost(other), "first");
    EXPECT_EQ(_access(other, 0), 0);
    EXPECT_EQ(GetFileAttributesA(other), DWORD{FILE_ATTRIBUTE_NORMAL});
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA("c:\\casekept\\sdk-*.LOG", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "SDK-(00042)[Log].log");
    FindClose(find);

    // CREATE_NEW finds the file under a different case and fails; CREATE_ALWAYS then opens it and
    // succeeds while still reporting ERROR_ALREADY_EXISTS.
    EXPECT_EQ(CreateFileA(other, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_EXISTS});
    const HANDLE replaced = CreateFileA(other, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(replaced, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ALREADY_EXISTS});
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(replaced, "second", 6, &written, nullptr));
    CloseHandle(replaced);
    // Replacing the file made no second entry and kept the original name.
    EXPECT_EQ(HostEntries("C:\\CaseKept"), onlyTheLog);
    EXPECT_EQ(ReadHost("C:\\CaseKept\\SDK-(00042)[Log].log"), "second");

    EXPECT_TRUE(DeleteFileA(other));
    EXPECT_TRUE(HostEntries("C:\\CaseKept").empty());
}

TEST(Files, DispositionsAndTheirErrors)
{
    const char* name = "C:\\data\\disposition.txt";
    MakeDirectory("C:\\data");
    // The rows run in order and depend on it: the file starts missing, the third row creates it,
    // and the later rows find it.
    DeleteFileA(name);
    struct Case {
        const char* what;
        const char* file;
        DWORD disposition;
        bool opens;
        DWORD error;
    } cases[] = {
        {"open a missing file", name, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
        {"open in a missing directory", "C:\\nowhere\\x.txt", OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND},
        {"create a new file", name, CREATE_NEW, true, 0},
        {"create it again", name, CREATE_NEW, false, ERROR_FILE_EXISTS},
        {"open-always an existing file", name, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {"create-always an existing file", name, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS},
        {"open a directory", "C:\\data", OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A sentinel, so every failing call must set its own error; a row that opens with error 0
        // is not checked.
        SetLastError(0xDEAD);
        const HANDLE file = CreateFileA(c.file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, c.disposition,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        if (!c.opens || c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
        CloseHandle(file);
    }
}

TEST(Files, AppendAtTheEndAndReadShort)
{
    const char* name = "C:\\data\\append.log";
    MakeDirectory("C:\\data");
    WriteWhole(name, "first\n");
    const HANDLE log = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    // The pointer lands after "first\n", at 6, and the 7-byte write makes the file 13 bytes long.
    EXPECT_EQ(SetFilePointer(log, 0, nullptr, FILE_END), 6u);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(log, "second\n", 7, &written, nullptr));
    EXPECT_EQ(GetFileSize(log, nullptr), 13u);
    // Moving back 100 from 13 would go below zero, so the call fails with ERROR_NEGATIVE_SEEK.
    EXPECT_EQ(SetFilePointer(log, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NEGATIVE_SEEK});
    CloseHandle(log);

    const HANDLE in = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    char buffer[78240];
    DWORD got = 0;
    // The buffer is larger than the file, so one read returns all 13 bytes and the next returns
    // TRUE with 0 bytes.
    EXPECT_TRUE(ReadFile(in, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "first\nsecond\n");
    EXPECT_TRUE(ReadFile(in, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u);  // end of file
    CloseHandle(in);
    EXPECT_TRUE(DeleteFileA(name));
    EXPECT_FALSE(DeleteFileA(name));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
}

TEST(FileSearch, MatchesWildcardsWithoutCase)
{
    MakeEmptyDirectory("C:\\find");
    for (const char* name : {"C:\\find\\b.prmb", "C:\\find\\C.prmb", "C:\\find\\A.prmb", "C:\\find\\c.txt"})
        WriteWhole(name, "x");
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA("C:\\FIND\\*.PRMB", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::string> names{data.cFileName};
    while (FindNextFileA(find, &data)) names.emplace_back(data.cFileName);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_NO_MORE_FILES});
    EXPECT_TRUE(FindClose(find));
    // Although created as b, C, A, the matches come back sorted without regard to case, c.txt is
    // left out, and each name keeps the case it was made with.
    EXPECT_EQ(names, (std::vector<std::string>{"A.prmb", "b.prmb", "C.prmb"}));  // names as made, NTFS order

    EXPECT_EQ(FindFirstFileA("C:\\find\\*.dll", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
}

TEST(CFileFind, WalksTheMatchesAndKeepsTheLastOne)
{
    MakeDirectory("C:\\walk");
    WriteWhole("C:\\walk\\one.dll", "1");
    WriteWhole("C:\\walk\\two.dll", "22");
    CFileFind finder;
    ASSERT_TRUE(finder.FindFile("C:\\walk\\*.dll"));
    // FindNextFile returns TRUE while another match follows. After it returns FALSE, the finder
    // still describes the last match, two.dll, whose 2 bytes are "22".
    EXPECT_TRUE(finder.FindNextFile());
    EXPECT_EQ(finder.GetFileName(), "one.dll");
    EXPECT_FALSE(finder.FindNextFile());  // the last match
    EXPECT_EQ(finder.GetFilePath(), "C:\\walk\\two.dll");
    EXPECT_EQ(finder.GetLength(), 2u);
    EXPECT_FALSE(finder.IsDirectory());

    CFileFind missing;
    EXPECT_FALSE(missing.FindFile("no-such-library.dll"));
}

}  // namespace
