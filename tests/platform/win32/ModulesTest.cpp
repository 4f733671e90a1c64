/*
 * Drives the module loader through a test library and a linked program. It covers the load and
 * free order of globals and the application object, export lookups, module names and paths, attach
 * failures both in LoadLibrary and at program start, and version resources read from modules and
 * crafted files. The fixture resets the test hooks around each test, so captured output and
 * message boxes start empty and the socket-startup knob is cleared.
 */
#include <afxwin.h>
#include <windows.h>

#include "ChildProcess.h"
#include "win32/TestHooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>
#include <sys/wait.h>

namespace {

class Modules : public ::testing::Test {
protected:
    void SetUp() override { win32::test::ResetTestHooks(); }
    void TearDown() override { win32::test::ResetTestHooks(); }
};

TEST_F(Modules, LoadRunsAttachAfterTheGlobalsAndFreeRunsDetachBeforeThem)
{
    const HMODULE module = LoadLibraryA(WIN32_TEST_DLL);
    ASSERT_NE(module, nullptr);
    // The test library defines g_first, theApp and g_second in that order, and both globals are
    // built before InitInstance runs.
    EXPECT_EQ(win32::test::TakeDebugOutput(), (std::vector<std::string>{"built first", "built second", "InitInstance"}));
    ASSERT_NE(AfxGetApp(), nullptr);
    // The application object's instance handle is the module just loaded.
    EXPECT_EQ(AfxGetInstanceHandle(), module);

    using Answer = int (*)();
    const auto answer = reinterpret_cast<Answer>(GetProcAddress(module, "TestDllAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(module, "Absent"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_PROC_NOT_FOUND});

    // The bare file name finds the module that was loaded above by its full path.
    EXPECT_EQ(GetModuleHandleA("win32_test_dll.dll"), module);
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // GetModuleFileNameA returns the length without the terminator, so the string is built from
    // that count.
    EXPECT_EQ(std::string(path, length), WIN32_TEST_DLL);

    EXPECT_TRUE(FreeLibrary(module));
    // Teardown mirrors the load: ExitInstance runs first, then the globals are destroyed in
    // reverse construction order.
    EXPECT_EQ(win32::test::TakeDebugOutput(),
              (std::vector<std::string>{"ExitInstance", "destroyed second", "destroyed first"}));
    EXPECT_EQ(AfxGetApp(), nullptr);

    // A module's detach in FreeLibrary is not the process's end: another thread's wait still returns.
    auto slept = std::make_shared<std::promise<void>>();
    std::thread([slept] {
        Sleep(1);
        slept->set_value();
    }).detach();
    // The 30-second bound turns a hang after detach into a failure instead of a stuck run.
    EXPECT_EQ(slept->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(Modules, AFailedAttachMakesTheLoadFail)
{
    // With socket startup failing, the library's InitInstance shows string resource 101 and
    // returns FALSE.
    win32::test::FailSocketStartup(true);
    EXPECT_EQ(LoadLibraryA(WIN32_TEST_DLL), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_DLL_INIT_FAILED});
    // Even a failed attach unwinds fully: ExitInstance and both destructors still run.
    EXPECT_EQ(win32::test::TakeDebugOutput(),
              (std::vector<std::string>{"built first", "built second", "InitInstance", "ExitInstance",
                                        "destroyed second", "destroyed first"}));
    const auto boxes = win32::test::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The socket layer failed to start.");
    EXPECT_EQ(boxes[0].caption, "libwin32_test_dll");
    EXPECT_EQ(boxes[0].type, UINT{MB_OK});
    // The failed load leaves no module registered under its name.
    EXPECT_EQ(GetModuleHandleA("win32_test_dll.dll"), nullptr);
}

TEST_F(Modules, DllNamesFindSharedObjects)
{
    // Everything before the last '/' of WIN32_TEST_DLL, the directory the test library sits in.
    const std::string directory = std::string(WIN32_TEST_DLL).substr(0, std::string(WIN32_TEST_DLL).rfind('/'));
    // A name ending in .dll inside that directory loads the built library.
    const HMODULE module = LoadLibraryA((directory + "/win32_test_dll.dll").c_str());
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(LoadLibraryA("absent.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_MOD_NOT_FOUND});
}

TEST_F(Modules, AFailedAttachAtStartEndsTheProgram)
{
    {
        ChildProcess app({WIN32_LINKED_APP});
        EXPECT_EQ(app.ReadAll(), "main 42\n");
        EXPECT_EQ(app.Wait(), 0);
    }
    // The variable is set only while the child is spawned, and the child inherits it; the
    // library's InitInstance then returns FALSE. Unsetting it at once keeps later tests in this
    // process unaffected.
    setenv("WIN32_TEST_DLL_FAIL", "1", 1);
    ChildProcess failing({WIN32_LINKED_APP});
    unsetenv("WIN32_TEST_DLL_FAIL");
    const std::string output = failing.ReadAll();
    EXPECT_NE(output.find("initialisation failed"), std::string::npos) << output;
    EXPECT_EQ(output.find("main 42"), std::string::npos) << output;
    const int status = failing.Wait();
    // A failed attach before main aborts the child instead of letting it return an exit code.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a missing file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The module with the name of its version section changed: the block is still in its bytes.
std::string WithoutTheVersionSection(std::string module)
{
    const std::string name = BRIMLO_VERSION_SECTION;
    // The name is searched together with its terminating NUL, so only a whole name matches.
    // Changing its last character to 'X' hides the section while the block stays in the bytes. A
    // module without the name comes back unchanged.
    const size_t at = module.rfind(name + '\0');
    if (at != std::string::npos) module[at + name.size() - 1] = 'X';
    return module;
}

// A module carries its resource in a section of its own; any other file is searched for the marked
// block. A file cut short has none, wherever it was cut.
TEST_F(Modules, VersionResourcesAreFoundInTheirSectionOrByTheirMarker)
{
    const std::string module = FileBytes(WIN32_TEST_DLL);
    ASSERT_GT(module.size(), 4096u);
    const std::string block = win32::test::VersionResourceBytes(7, 8, 9, 10);
    // A found block is reported with the size of the platform's whole version resource.
    constexpr DWORD kFound = sizeof(brimlo::VersionResource);
    constexpr DWORD kNone = ERROR_RESOURCE_TYPE_NOT_FOUND;
    struct Case {
        const char* what;
        std::string file;
        std::optional<std::string> bytes;  // written to the file first
        DWORD size;
        DWORD error;
        DWORD ms, ls;
    } cases[] = {
        {"a module", WIN32_TEST_DLL, std::nullopt, kFound, 0, 3u << 16 | 1, 4u << 16 | 15},
        {"a file with the bytes", "C:\\Windows\\System32\\Drivers\\crafted.sys", "ELF junk" + block + "tail",
         kFound, 0, 7u << 16 | 8, 9u << 16 | 10},
        {"the bytes at the file's end", "C:\\Windows\\System32\\at-end.dll", "MZ" + block, kFound, 0, 7u << 16 | 8,
         9u << 16 | 10},
        {"the bytes cut short at the file's end", "C:\\Windows\\System32\\cut-block.dll",
         "MZ" + block.substr(0, block.size() - 1), 0, kNone, 0, 0},
        {"a file without", "C:\\Windows\\System32\\plain.txt", "no version here", 0, kNone, 0, 0},
        {"an empty file", "C:\\Windows\\System32\\empty.dll", "", 0, kNone, 0, 0},
        {"a copy of the module", "C:\\Windows\\System32\\copy.dll", module, kFound, 0, 3u << 16 | 1, 4u << 16 | 15},
        {"a module cut in half", "C:\\Windows\\System32\\half.dll", module.substr(0, module.size() / 2), 0, kNone, 0,
         0},
        {"a module cut before its last byte", "C:\\Windows\\System32\\short.dll", module.substr(0, module.size() - 1),
         0, kNone, 0, 0},
        {"a module's first bytes", "C:\\Windows\\System32\\header.dll", module.substr(0, 20), 0, kNone, 0, 0},
        {"a module without the section", "C:\\Windows\\System32\\renamed.dll", WithoutTheVersionSection(module), 0,
         kNone, 0, 0},
        {"no file", "C:\\Windows\\System32\\absent.dll", std::nullopt, 0, ERROR_FILE_NOT_FOUND, 0, 0},
    };
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);  // creates it
    CreateDirectoryA("C:\\Windows\\System32\\Drivers", nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // HostPath maps the Windows path onto the host file behind it; cases without bytes use the
        // file as it already is.
        if (c.bytes) std::ofstream(win32::test::HostPath(c.file), std::ios::binary) << *c.bytes;
        DWORD handle = 1;
        const DWORD size = GetFileVersionInfoSizeA(c.file.c_str(), &handle);
        EXPECT_EQ(size, c.size);
        // When the size call fails, reading the info must fail too, with the same last error.
        if (!size) {
            EXPECT_EQ(GetLastError(), c.error);
            std::vector<char> block(sizeof(brimlo::VersionResource));
            EXPECT_FALSE(GetFileVersionInfoA(c.file.c_str(), handle, DWORD(block.size()), block.data()));
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoA(c.file.c_str(), handle, size, block.data()));
        VS_FIXEDFILEINFO* info = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&info), &length));
        EXPECT_EQ(length, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(info->dwFileVersionMS, c.ms);
        EXPECT_EQ(info->dwFileVersionLS, c.ls);
        // String tables are not served; only the root query succeeds.
        EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo", reinterpret_cast<LPVOID*>(&info), &length));
    }
}

}  // namespace
