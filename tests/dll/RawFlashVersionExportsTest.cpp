// The raw diagnostics, flash and version exports on the simulated board: their checks and results,
// what reaches the board, and their call-log lines.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>
#include "platform/Format.h"
#include "win32/TestHooks.h"

#include "Brimlo.h"
#include "ExportFrame.h"
#include "ExportTest.h"
#include "SharedRecords.h"

namespace {

using brimlo::testing::Refusal;

// Exercises the raw memory, DPRAM, build-stamp, flash and version exports against the simulated
// board. Each test calls exports directly, or through Stepping when the call waits for the DSP. It
// then checks the results against the board's registers, the DSP command count and the call-log
// lines read with Lines(). The refusal table shows that argument and board checks come before
// anything is sent. The flash tests pair entry and exit lines. VersionExports builds a scratch
// current directory and system files for the version exports to read. kStaging is the DPRAM byte
// offset that is read back as node 0's slave record.
constexpr int kStaging = 3016;
// Sentinel loaded into output words so a test can tell whether an export wrote them at all.
constexpr unsigned int kUntouched = 0xA5A5A5A5;
// The value a flash word reads after AdvFlsErase, as FlashWordsGoThereAndBack checks.
constexpr unsigned int kErased = 0xFFFFFFFF;

// Keeps only the low 32 bits of a pointer, the form the flash log lines print with 0x%08x, so
// expected lines built from it match on 64-bit builds too.
unsigned int Low32(const void* p)
{
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p));
}

// Fixture that adds Windows(), which fails the test unless GetResources returns 0.
class RawFlashVersionExports : public brimlo::testing::ExportTest {
protected:
    // The window values in the driver's order: bridge, DPRAM, BAR3, BAR4, register block.
    std::vector<unsigned int> Windows()
    {
        unsigned int vector = 0;
        unsigned int ports[5] = {};
        std::vector<unsigned int> windows(5);
        // Five slots each for ports and windows; the windows are the base values the raw memory
        // exports take in the tests below.
        EXPECT_EQ(GetResources(kBoard, &vector, ports, 5, windows.data(), 5), 0);
        return windows;
    }
};

TEST_F(RawFlashVersionExports, RefusesBeforeSendingAnything)
{
    unsigned int word = 0;
    unsigned int words[4] = {};
    // Each case holds a label, the call, the expected return and the expected last error. A
    // missing board gives -1168 with 1168, and a bad argument gives -87 with 87. The raw
    // null-pointer cases give RAW_NULL_POINTER and leave the last error at 0. The null-value case
    // on an absent board still reports the board, so the board is checked first. The flash
    // refusals mark limits: sectors run from 0 to 34, and page 8 of sector 31 and page 4 of sector
    // 34 are out of range. Count must be 1 to 1024.
    const std::vector<Refusal> cases = {
        {"GetResources board not loaded", [&] { return GetResources(kAbsentBoard, &word, words, 1, words, 1); },
         -1168, 1168},
        {"GetResources null vector", [&] { return GetResources(kBoard, nullptr, words, 1, words, 1); }, -87, 87},
        {"GetResources null ports", [&] { return GetResources(kBoard, &word, nullptr, 1, words, 1); }, -87, 87},
        {"GetResources null windows", [&] { return GetResources(kBoard, &word, words, 1, nullptr, 1); }, -87, 87},
        {"WriteMemPortDW board not loaded", [] { return WriteMemPortDW(kAbsentBoard, 1, 0, 0); }, -1168, 1168},
        {"ReadMemPortDW board not loaded", [&] { return ReadMemPortDW(kAbsentBoard, 1, 0, &word); }, -1168, 1168},
        {"ReadMemPortDW board before null value", [] { return ReadMemPortDW(kAbsentBoard, 1, 0, nullptr); }, -1168,
         1168},
        {"ReadMemPortDW null value", [] { return ReadMemPortDW(kBoard, 1, 0, nullptr); }, RAW_NULL_POINTER, 0},
        {"DpramRead board not loaded", [&] { return DpramRead(kAbsentBoard, 0, 4, words); }, -1168, 1168},
        {"DpramRead null buffer", [] { return DpramRead(kBoard, 0, 4, nullptr); }, RAW_NULL_POINTER, 0},
        {"DpramWrite board not loaded", [&] { return DpramWrite(kAbsentBoard, 0, 4, words); }, -1168, 1168},
        {"DpramWrite null data", [] { return DpramWrite(kBoard, 0, 4, nullptr); }, RAW_NULL_POINTER, 0},
        {"DpramBusyEnable board not loaded", [] { return DpramBusyEnable(kAbsentBoard, 4, 0, 0); }, -1168, 1168},
        {"DpramBusyDisable board not loaded", [] { return DpramBusyDisable(kAbsentBoard, 4); }, -1168, 1168},
        {"AdvGetBuildDate null", [] { return AdvGetBuildDate(nullptr); }, -87, 87},
        {"AdvGetBuildTime null", [] { return AdvGetBuildTime(nullptr); }, -87, 87},
        {"AdvFlsWrite board not loaded", [&] { return AdvFlsWrite(kAbsentBoard, 0, 0, 1, words); }, -1168, 1168},
        {"AdvFlsWrite sector 35", [&] { return AdvFlsWrite(kBoard, 35, 0, 1, words); }, -87, 87},
        {"AdvFlsWrite sector -1", [&] { return AdvFlsWrite(kBoard, -1, 0, 1, words); }, -87, 87},
        {"AdvFlsWrite sector 31 page 8", [&] { return AdvFlsWrite(kBoard, 31, 8, 1, words); }, -87, 87},
        {"AdvFlsWrite sector 30 page 16", [&] { return AdvFlsWrite(kBoard, 30, 16, 1, words); }, -87, 87},
        {"AdvFlsWrite sector 34 page 4", [&] { return AdvFlsWrite(kBoard, 34, 4, 1, words); }, -87, 87},
        {"AdvFlsWrite page -1", [&] { return AdvFlsWrite(kBoard, 0, -1, 1, words); }, -87, 87},
        {"AdvFlsWrite count 0", [&] { return AdvFlsWrite(kBoard, 0, 0, 0, words); }, -87, 87},
        {"AdvFlsWrite count beyond the staging copy", [&] { return AdvFlsWrite(kBoard, 0, 0, 1025, words); }, -87,
         87},
        {"AdvFlsWrite null data", [] { return AdvFlsWrite(kBoard, 0, 0, 1, nullptr); }, -87, 87},
        {"AdvFlsRead sector 33 page 2", [&] { return AdvFlsRead(kBoard, 33, 2, 1, words); }, -87, 87},
        {"AdvFlsRead count beyond the staging copy", [&] { return AdvFlsRead(kBoard, 0, 0, 1025, words); }, -87,
         87},
        {"AdvFlsRead null buffer", [] { return AdvFlsRead(kBoard, 0, 0, 1, nullptr); }, -87, 87},
        {"AdvFlsRead board not loaded", [&] { return AdvFlsRead(kAbsentBoard, 0, 0, 1, words); }, -1168, 1168},
        {"AdvFlsErase sector -1", [] { return AdvFlsErase(kBoard, -1); }, -87, 87},
        {"AdvFlsErase sector 35", [] { return AdvFlsErase(kBoard, 35); }, -87, 87},
        {"AdvFlsErase board not loaded", [] { return AdvFlsErase(kAbsentBoard, 0); }, -1168, 1168},
        {"AdvDllGetVersion null first", [&] { return AdvDllGetVersion(nullptr, &word); }, -87, 87},
        {"AdvDrvGetVersion null second", [&] { return AdvDrvGetVersion(&word, nullptr); }, -87, 87},
    };
    // Counted before the table, so an unchanged count afterwards shows that no refused call sent a
    // DSP command.
    const size_t commands = DspCommands();
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before each call so that a last error left by an earlier case cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_EQ(c.call(), c.result);
        EXPECT_EQ(GetLastError(), c.lastError);
    }
    EXPECT_EQ(DspCommands(), commands);
}

TEST_F(RawFlashVersionExports, RawExportsReachTheBoardAndWriteNoLines)
{
    const std::vector<unsigned int> windows = Windows();
    // Indices follow the order given in Windows(): 2 is BAR3 and 4 is the register block.
    const unsigned int bar3 = windows[2];
    const unsigned int regs = windows[4];

    unsigned int value = kUntouched;
    // A word written at BAR3 offset 9 reads back unchanged, so the write reached board memory.
    EXPECT_EQ(WriteMemPortDW(kBoard, bar3, 9, 0x0BADF00D), 0);
    EXPECT_EQ(ReadMemPortDW(kBoard, bar3, 9, &value), 0);
    EXPECT_EQ(value, 0x0BADF00Du);
    // Outside every window nothing is accessed, and the result still reads 0.
    value = kUntouched;
    EXPECT_EQ(ReadMemPortDW(kBoard, bar3, 1024, &value), 0);
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(WriteMemPortDW(kBoard, bar3 + 4, 0, 1), 0);

    // DpramBusyEnable sets bit 0x20 in word 0 of the register block, and DpramBusyDisable clears
    // it. Reading the register through ReadMemPortDW confirms each step on the board itself.
    EXPECT_EQ(DpramBusyEnable(kBoard, 0x20, 0, 0), 0);
    EXPECT_EQ(ReadMemPortDW(kBoard, regs, 0, &value), 0);
    EXPECT_EQ(value, 0x20u) << "the semaphore request register holds the bit";
    EXPECT_EQ(DpramBusyDisable(kBoard, 0x20), 0);
    EXPECT_EQ(ReadMemPortDW(kBoard, regs, 0, &value), 0);
    EXPECT_EQ(value, 0u);

    TIoSlaveInfo node0{};
    // The record at the staging offset must show a servo with a nonzero data size, so DpramRead
    // copies from the board's DPRAM at a byte offset.
    EXPECT_EQ(DpramRead(kBoard, kStaging, sizeof node0, &node0), 0);
    EXPECT_EQ(node0.SlaveType, kSlaveServo);
    EXPECT_NE(node0.DataSize, 0);

    const unsigned char bytes[5] = {1, 2, 3, 4, 5};
    unsigned char back[8] = {};
    // The writes are byte-granular. Five bytes written at 7001 and eight read from 7000 give 0,
    // 1..5, 0, 0, so the write neither aligns down nor touches the neighbouring bytes.
    EXPECT_EQ(DpramWrite(kBoard, 7001, sizeof bytes, bytes), 0);
    EXPECT_EQ(DpramRead(kBoard, 7000, sizeof back, back), 0);
    const unsigned char expected[8] = {0, 1, 2, 3, 4, 5, 0, 0};
    EXPECT_EQ(std::memcmp(back, expected, sizeof back), 0);

    // A buffer the driver cannot reach fails the request itself.
    EXPECT_EQ(DpramRead(kBoard, 7000, 4, reinterpret_cast<void*>(8)), -998);

    // None of these exports writes a log line, and the simulated card counted no bad accesses.
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Card().BadAccesses(), 0u);
}

TEST_F(RawFlashVersionExports, BuildDateAndTimeNeedNoBoard)
{
    // Unloading first shows that the build stamps need no board. Lines() then discards the
    // unload's own lines, so the final empty check covers only the two calls.
    GnUnloadDevice();
    Lines();
    char date[16];
    char time[16];
    // The buffers are filled with 'x' so the checks past the terminator show how many bytes were
    // written.
    std::memset(date, 'x', sizeof date);
    std::memset(time, 'x', sizeof time);
    EXPECT_EQ(AdvGetBuildDate(date), 0);
    EXPECT_EQ(AdvGetBuildTime(time), 0);

    // The date is 11 characters, laid out like the standard __DATE__ string: month abbreviation,
    // space, day padded with a space, space, four-digit year.
    ASSERT_EQ(std::strlen(date), 11u);
    EXPECT_NE(std::string("JanFebMarAprMayJunJulAugSepOctNovDec").find(std::string(date, 3)), std::string::npos);
    EXPECT_EQ(date[3], ' ');
    EXPECT_TRUE(date[4] == ' ' || std::isdigit(static_cast<unsigned char>(date[4])));
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(date[5])));
    EXPECT_EQ(date[6], ' ');
    for (int i = 7; i < 11; ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(date[i]))) << i;
    // With strlen 11 the terminator sits at index 11, so exactly 12 bytes were copied.
    EXPECT_EQ(date[12], 'x') << "nothing past the NUL";

    // The time is hh:mm:ss, 8 characters plus the NUL at index 8, so time[9] keeps its 'x'.
    ASSERT_EQ(std::strlen(time), 8u);
    for (int i : {0, 1, 3, 4, 6, 7}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(time[i]))) << i;
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
    EXPECT_EQ(time[9], 'x');
    EXPECT_TRUE(Lines().empty());
}

TEST_F(RawFlashVersionExports, FlashWordsGoThereAndBack)
{
    const unsigned int data[3] = {0x11111111, 0x22222222, 0x33333333};
    // Flash calls wait for the DSP, so they run under Stepping. Three words go to page 7 of sector
    // 31.
    EXPECT_EQ(Stepping([&] { return AdvFlsWrite(kBoard, 31, 7, 3, data); }), 0) << "page 7 is sector 31's last";
    unsigned int back[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(Stepping([&] { return AdvFlsRead(kBoard, 31, 7, 3, back); }), 0);
    EXPECT_EQ(back[0], data[0]);
    EXPECT_EQ(back[2], data[2]);
    EXPECT_EQ(back[3], kUntouched) << "count x 4 bytes copied, no more";

    EXPECT_EQ(Stepping([] { return AdvFlsErase(kBoard, 31); }), 0);
    EXPECT_EQ(Stepping([&] { return AdvFlsRead(kBoard, 31, 7, 1, back); }), 0);
    // After the sector erase, the first word of page 7 reads kErased.
    EXPECT_EQ(back[0], kErased);

    // Each call logs an entry line with the pointer's low 32 bits and a '+'. The exit line follows
    // with the result twice and the buffer's first word in the pointer's place: 0x11111111 after
    // the write and the read, and 0xffffffff after the erase.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           plat::Format("AdvFlsWrite (31,7,3,0x%08x) - - + -\n", Low32(data)),
                           "AdvFlsWrite (31,7,3,0x11111111) 0 0 - -\n",
                           plat::Format("AdvFlsRead (31,7,3,0x%08x) - - + -\n", Low32(back)),
                           "AdvFlsRead (31,7,3,0x11111111) 0 0 - -\n",
                           "AdvFlsErase (31) - - + -\n",
                           "AdvFlsErase (31) 0 0 - -\n",
                           plat::Format("AdvFlsRead (31,7,1,0x%08x) - - + -\n", Low32(back)),
                           "AdvFlsRead (31,7,1,0xffffffff) 0 0 - -\n",
                       }));
}

TEST_F(RawFlashVersionExports, FlashFailureReturnsWithoutAnExitLine)
{
    // Sector 32 has 1024 words: from its second page on they do not all fit, and the DSP refuses.
    std::vector<unsigned int> words(1024, 7);
    // Page 1 of sector 32 with 1024 words passes the library's own range checks, so the request
    // goes to the DSP, which refuses it.
    const int refused = Stepping([&] { return AdvFlsWrite(kBoard, 32, 1, 1024, words.data()); });
    EXPECT_EQ(refused, 0x50000011) << "the DSP's bad-parameter word, unmapped";
    // Only the entry line is logged, because a DSP refusal returns without writing an exit line.
    EXPECT_EQ(Lines(), std::vector<std::string>{
                           plat::Format("AdvFlsWrite (32,1,1024,0x%08x) - - + -\n", Low32(words.data()))});

    // A local refusal works the other way. Sector 35 is caught before any request, and a single
    // line carries the arguments and -87 twice, with no entry line.
    EXPECT_EQ(AdvFlsWrite(kBoard, 35, 0, 1, words.data()), -87);
    EXPECT_EQ(Lines(), std::vector<std::string>{
                           plat::Format("AdvFlsWrite (35,0,1,0x%08x) -87 -87 - -\n", Low32(words.data()))});
}

// Version files: the library is looked for in the current directory first, then in the system
// directory; the driver under the system directory's Drivers.
class VersionExports : public RawFlashVersionExports {
protected:
    // Moves into a fresh cwd directory under BRIMLO_ROOT, which must be set, so that
    // WriteCurrentFile places the library where the exports look first.
    void SetUp() override
    {
        RawFlashVersionExports::SetUp();
        m_previous = std::filesystem::current_path();
        m_directory = std::filesystem::path(std::getenv("BRIMLO_ROOT")) / "cwd";
        std::filesystem::create_directories(m_directory);
        std::filesystem::current_path(m_directory);
        // The system directory is made when it is first asked for.
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        // Called after GetSystemDirectoryA, so the parent exists when Drivers is made and tests
        // can write Brimlo.sys into it.
        CreateDirectoryA("C:\\Windows\\System32\\Drivers", nullptr);
    }

    void TearDown() override
    {
        // The previous directory is restored first, because Windows will not remove the current
        // directory. The two system files are deleted so the next test starts with none, which
        // FileWithoutAVersionGivesAllOnesBytes relies on.
        std::filesystem::current_path(m_previous);
        std::filesystem::remove_all(m_directory);
        DeleteFileA("C:\\Windows\\System32\\Brimlo.dll");
        DeleteFileA("C:\\Windows\\System32\\Drivers\\Brimlo.sys");
        RawFlashVersionExports::TearDown();
    }

    static void WriteWindowsFile(const char* path, const std::string& bytes)
    {
        // A failed ASSERT here returns only from this helper, and the calling test carries on.
        HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        CloseHandle(file);
    }

    // The temporary ofstream is destroyed at the end of the statement, so the file is closed and
    // complete before any export reads it.
    void WriteCurrentFile(const std::string& bytes) { std::ofstream(m_directory / "Brimlo.dll", std::ios::binary) << bytes; }

    static std::string FileBytes(const char* path)
    {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as raw bytes; a path that cannot be opened gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static std::string Versioned(WORD major, WORD minor, WORD build, WORD revision)
    {
        // Builds a byte string with "MZ", then the version resource bytes from the test hooks,
        // then trailing bytes, so that the four numbers sit inside other data.
        return "MZ" + win32::test::VersionResourceBytes(major, minor, build, revision) + "tail";
    }

private:
    std::filesystem::path m_previous;
    std::filesystem::path m_directory;
};

TEST_F(VersionExports, LibraryInTheCurrentDirectoryComesFirst)
{
    WriteWindowsFile("C:\\Windows\\System32\\Brimlo.dll", Versioned(1, 0, 300, 0));
    WriteCurrentFile(Versioned(1, 0, 0, 4));
    unsigned int first = kUntouched;
    unsigned int second = kUntouched;
    EXPECT_EQ(AdvDllGetVersion(&first, &second), 0);
    EXPECT_EQ(first, 0x00000001u);
    EXPECT_EQ(second, 0x00040000u);
    // The entry line prints both pointers with %p, and the exit line prints the two values
    // returned.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           plat::Format("AdvDllGetVersion (%p,%p) - - + -\n", &first, &second),
                           "AdvDllGetVersion (0x00000001,0x00040000) 0 0 - -\n",
                       }));

    // Without it, the system directory's: a build above 255 overlaps the minor part.
    std::filesystem::remove("Brimlo.dll");
    EXPECT_EQ(AdvDllGetVersion(&first, &second), 0);
    EXPECT_EQ(first, 0x00010001u);
    EXPECT_EQ(second, 0x0000002Cu);
}

TEST_F(VersionExports, FileWithoutAVersionGivesAllOnesBytes)
{
    unsigned int first = kUntouched;
    unsigned int second = kUntouched;
    // With no file anywhere the call still returns 0, and each of the four parts reads 0xFF,
    // giving 0x00FF00FF twice.
    EXPECT_EQ(AdvDllGetVersion(&first, &second), 0) << "no file at all";
    EXPECT_EQ(first, 0x00FF00FFu);
    EXPECT_EQ(second, 0x00FF00FFu);

    // A file that starts with MZ but has no version resource gives the same all-ones bytes.
    WriteCurrentFile("MZ no resource here");
    first = second = kUntouched;
    EXPECT_EQ(AdvDllGetVersion(&first, &second), 0);
    EXPECT_EQ(first, 0x00FF00FFu);
    EXPECT_EQ(second, 0x00FF00FFu);

    first = second = kUntouched;
    // The driver export does the same with no driver file, and its exit line prints the filled
    // values.
    EXPECT_EQ(AdvDrvGetVersion(&first, &second), 0);
    EXPECT_EQ(first, 0x00FF00FFu);
    EXPECT_EQ(second, 0x00FF00FFu);
    const auto lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "AdvDrvGetVersion (0x00ff00ff,0x00ff00ff) 0 0 - -\n");
}

TEST_F(VersionExports, BuiltDeliverablesCarryTheirVersions)
{
    // The built library and driver are copied to the places the exports search, and both must
    // report 0x00000001 and 0x00010000.
    WriteCurrentFile(FileBytes(BRIMLO_LIBRARY));
    WriteWindowsFile("C:\\Windows\\System32\\Drivers\\Brimlo.sys", FileBytes(BRIMLO_DRIVER));
    unsigned int first = 0;
    unsigned int second = 0;
    EXPECT_EQ(AdvDllGetVersion(&first, &second), 0);
    EXPECT_EQ(first, 0x00000001u);
    EXPECT_EQ(second, 0x00010000u);
    first = second = 0;
    EXPECT_EQ(AdvDrvGetVersion(&first, &second), 0);
    EXPECT_EQ(first, 0x00000001u);
    EXPECT_EQ(second, 0x00010000u);
}

}  // namespace
