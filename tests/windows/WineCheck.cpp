// Loads Brimlo.dll on Windows (run under Wine here) and checks the paths that need no board.
// Prints each failed check and exits with 1 if any failed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Brimlo.h"

namespace {

// Counts failed checks across every test function; main's exit code comes from it.
int g_failures = 0;

// Passing checks print nothing; only failures are reported.
void Check(bool passed, const std::string& what)
{
    if (passed) return;
    ++g_failures;
    std::printf("FAILED: %s\n", what.c_str());
}

std::string Text(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // vsnprintf truncates anything beyond 1023 characters, so a long message is cut rather than
    // overflowing.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string ReadWhole(const std::string& path)
{
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    // A missing file yields the same empty string as an empty one. Binary mode keeps the bytes
    // exactly as written.
    if (!file) return bytes;
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

void NoBoardIsFound()
{
    // The count is preset to 5 so the check can tell that a failed load leaves it untouched.
    int count = 5;
    Check(GnLoadDevice(&count, nullptr, nullptr) == -110, "GnLoadDevice without a board gives -110");
    Check(count == 5, "GnLoadDevice without a board leaves the count");
    Check(GetLastError() == ERROR_OPEN_FAILED, "GnLoadDevice without a board sets ERROR_OPEN_FAILED");
}

void BoardCheckRefusesFirst()
{
    struct Case {
        const char* name;
        int result;
    };
    // All three calls run while the array is built, before any check.
    const Case cases[] = {
        {"SxMoveStart", SxMoveStart(0, 0, 1.0)},
        {"AdvFlsErase", AdvFlsErase(3, 0)},
        {"PmSxMoveStart", PmSxMoveStart(15, 0, 0, 1.0)},
    };
    for (const Case& c : cases)
        Check(c.result == -static_cast<int>(ERROR_NOT_FOUND), Text("%s on an absent board gives -1168, not %d", c.name, c.result));
}

// The file GnSetLogMode(LOG_MODE_FILE) opened: SDK-(thread)[local time].log in the system folder,
// named at a millisecond between the two times.
std::string FindLogFile(const SYSTEMTIME& before, const SYSTEMTIME& after)
{
    char directory[MAX_PATH] = {};
    GetSystemDirectoryA(directory, MAX_PATH);
    FILETIME from;
    FILETIME to;
    SystemTimeToFileTime(&before, &from);
    SystemTimeToFileTime(&after, &to);
    // FILETIME counts 100 ns units. Stepping by 10,000 tries one name per millisecond, so times 3
    // ms apart give four candidate names.
    ULARGE_INTEGER at{{from.dwLowDateTime, from.dwHighDateTime}};
    const ULARGE_INTEGER end{{to.dwLowDateTime, to.dwHighDateTime}};
    for (; at.QuadPart <= end.QuadPart; at.QuadPart += 10'000) {
        const FILETIME stamp{at.LowPart, at.HighPart};
        SYSTEMTIME t;
        FileTimeToSystemTime(&stamp, &t);
        const std::string name =
            Text("%s\\SDK-(%05d)[%02d-%02d-%02d-%02d-%02d-%02d-%04d].log", directory, static_cast<int>(GetCurrentThreadId()),
                 t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
        if (GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES) return name;
    }
    // An empty string means no candidate name existed.
    return "";
}

// "[yyyy/mm/dd|hh:mm:ss] " and the call's text.
bool IsLogLine(const std::string& line, const char* call)
{
    int year, month, day, hour, minute, second;
    char rest[256] = {};
    // %4d and %2d also accept fewer digits, so fixed positions pin the exact layout. '[' plus four
    // digits puts '/' at 5, "[yyyy/mm/dd" puts '|' at 11, and eight more characters put ']' at 20.
    return std::sscanf(line.c_str(), "[%4d/%2d/%2d|%2d:%2d:%2d] %255[^\n]", &year, &month, &day, &hour, &minute,
                       &second, rest) == 7 &&
           line[0] == '[' && line[5] == '/' && line[11] == '|' && line[20] == ']' && std::string(rest) == call;
}

void CallLogGoesToTheSystemFolder()
{
    // Level 3 is set before the file mode and lowered only after logging has left the file. The
    // file should then hold just the two mode calls.
    GnSetLogLevel(3);
    SYSTEMTIME before;
    GetLocalTime(&before);
    Check(GnSetLogMode(LOG_MODE_FILE) == 0, "GnSetLogMode(LOG_MODE_FILE)");
    SYSTEMTIME after;
    // Taken after the file mode call, so the file's name stamp lies between before and after.
    GetLocalTime(&after);
    Check(GnSetLogMode(LOG_MODE_DEBUGGER) == 0, "GnSetLogMode(LOG_MODE_DEBUGGER)");
    GnSetLogLevel(0);

    const std::string path = FindLogFile(before, after);
    Check(!path.empty(), "the call log file SDK-(thread)[time].log is in the system folder");
    if (path.empty()) return;
    const std::string text = ReadWhole(path);
    std::vector<std::string> lines;
    // Each line keeps its '\n', and a last line without one is kept too. For example, "a\nb\n"
    // splits into "a\n" and "b\n", with no empty third line.
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    Check(lines.size() == 2, Text("the call log has 2 lines, not %zu:\n%s", lines.size(), text.c_str()));
    // Stops before lines[1] is read when fewer than two lines exist.
    if (lines.size() != 2) return;
    Check(IsLogLine(lines[0], "GnSetLogMode (2) 0 0 - -"), "first line: " + lines[0]);
    Check(IsLogLine(lines[1], "GnSetLogMode (1) - - + -"), "second line: " + lines[1]);
}

void XmlFileIsRead(const std::string& folder)
{
    const std::string path = folder + "\\check.xml";
    FILE* file = std::fopen(path.c_str(), "wb");
    Check(file != nullptr, "writing " + path);
    if (!file) return;
    // Two Device elements with distinct ID attributes and texts give the count, data and attribute
    // reads known answers.
    std::fputs("<Devices><Motion><Device ID=\"a\">first</Device><Device ID=\"b\">second</Device></Motion></Devices>", file);
    std::fclose(file);

    void* doc = LoadByFileName(path.c_str());
    Check(doc != nullptr, "LoadByFileName reads " + path);
    if (!doc) return;
    char text[32] = {};
    Check(GetNumElem(doc, 1, "Devices/Motion/Device") == 2, "GetNumElem counts two devices");
    // text is reused: the attribute read below overwrites the data read.
    Check(FindReadElemData(doc, 1, "Devices/Motion/Device", text, sizeof text) == 1 && std::strcmp(text, "first") == 0,
          Text("FindReadElemData gives \"first\", not \"%s\"", text));
    Check(FindReadElemAttr(doc, 0, "Device", "ID", text, sizeof text) == 1 && std::strcmp(text, "b") == 0,
          Text("FindReadElemAttr gives \"b\", not \"%s\"", text));
    // The handle is released before the missing-file case, which must yield no handle at all.
    Xml_Unload(doc);
    Check(LoadByFileName((folder + "\\absent.xml").c_str()) == nullptr, "LoadByFileName of a missing file gives no handle");
}

void VersionIsTheLibrarysOwn()
{
    // Sentinels show in the message if the call leaves an output unwritten.
    unsigned int first = 0xDEADBEEF;
    unsigned int second = 0xDEADBEEF;
    Check(AdvDllGetVersion(&first, &second) == 0, "AdvDllGetVersion");
    Check(first == 0x00000001u && second == 0x00010000u,
          Text("AdvDllGetVersion gives 1.0 and 0.1 (0x00000001, 0x00010000), not 0x%08X, 0x%08X", first, second));
}

}  // namespace

// The library is loaded from the current folder, where the version functions look for it.
int main()
{
    // The current folder is also where XmlFileIsRead writes check.xml.
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    NoBoardIsFound();
    BoardCheckRefusesFirst();
    CallLogGoesToTheSystemFolder();
    XmlFileIsRead(folder);
    VersionIsTheLibrarysOwn();
    // Prints one summary line; any failed check makes the exit code 1.
    std::printf("%s\n", g_failures == 0 ? "all checks passed" : "some checks failed");
    return g_failures == 0 ? 0 : 1;
}
