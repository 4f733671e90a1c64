// The XML access exports: the path walk, the element count, bounded reads and the refusals, which give
// 0 (or a null handle) with ERROR_INVALID_PARAMETER as the thread's last error.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>
#include "win32/TestHooks.h"

#include "Brimlo.h"

namespace {

// Motion holds three Device elements with IDs a, b, c in that order, then Name follows Motion.
// Counts of 3, the last counted ID c and searches that go on past Motion to Name all rest on this
// layout.
const char* kDevices = R"(<?xml version="1.0" encoding="UTF-8"?>
<Devices>
  <Motion>
    <Device ID="a">SSCNET3</Device>
    <Device ID="b">two</Device>
    <Device ID="c">three</Device>
  </Motion>
  <Name>top</Name>
</Devices>)";

// Devices without Motion, so a path whose later part is missing still finds its leading part.
const char* kNoMotion = "<Devices><Name>top</Name></Devices>";

// Every handle from Load is kept in m_docs and unloaded at TearDown, so a test can load several
// documents without freeing them.
class XmlAccess : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (void* doc : m_docs) Xml_Unload(doc);
    }

    static std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        char windows[MAX_PATH];
        GetWindowsDirectoryA(windows, sizeof windows);  // creates C:
        CreateDirectoryA("C:\\xmldocs", nullptr);
        const std::string path = "C:\\xmldocs\\" + name;
        // The bytes go to the host location that HostPath gives for the drive path. The caller
        // gets the drive form, which is what LoadByFileName takes.
        std::ofstream(win32::test::HostPath(path), std::ios::binary) << bytes;
        return path;
    }

    // Each call overwrites doc.xml, so the load reads only the text just passed. The handle is
    // recorded even when null, and unloading null is expected to do nothing.
    void* Load(const std::string& text)
    {
        void* doc = LoadByFileName(WriteFile("doc.xml", text).c_str());
        EXPECT_NE(doc, nullptr);
        m_docs.push_back(doc);
        return doc;
    }

    // The buffer is filled with 'x' and has no terminator of its own, so the string ends only
    // where ReadElemData wrote one. With len 4 and SSCNET3 the result is SSC: three characters
    // plus the terminator.
    static std::string Data(void* doc, int len = 100)
    {
        std::vector<char> text(static_cast<size_t>(len), 'x');
        EXPECT_EQ(ReadElemData(doc, text.data(), len), 1);
        return text.data();
    }

    // The buffer starts as "x", so an absent attribute that left it untouched would read "x"
    // instead of the expected empty string.
    static std::string Attr(void* doc, const char* name)
    {
        char text[100] = "x";
        EXPECT_EQ(ReadElemAttr(doc, name, text, sizeof text), 1);
        return text;
    }

    std::vector<void*> m_docs;
};

// With reset 1, Devices/Motion enters Devices and leaves Motion current. After IntoElem and
// OutOfElem, a search without reset goes on among Motion's following siblings.
TEST_F(XmlAccess, PathWalkEntersLeadingPartsAndStopsOnTheLast)
{
    void* doc = Load(kDevices);
    EXPECT_EQ(FindElem(doc, 1, "Devices/Motion"), 1);
    EXPECT_EQ(Data(doc), "");  // Motion is current, holding elements
    EXPECT_EQ(IntoElem(doc), 1);
    EXPECT_EQ(FindElem(doc, 0, "Device"), 1);
    EXPECT_EQ(Attr(doc, "ID"), "a");
    EXPECT_EQ(OutOfElem(doc), 1);  // Motion current again, so the search goes on after it
    EXPECT_EQ(FindElem(doc, 0, "Name"), 1);
    EXPECT_EQ(Data(doc), "top");
}

TEST_F(XmlAccess, PathWalkResults)
{
    struct Case {
        const char* document;
        const char* path;
        int found;
        bool enter;             // IntoElem succeeds first: an element was left current
        const char* thenFound;  // a name that the next search (no reset) finds from there
    };
    // Each case first moves the position with FindElem Devices, then walks its path with reset 1.
    // If thenFound is Devices, the position was left at the top, as on the failures.
    const Case cases[] = {
        {kNoMotion, "Devices/Motion", 1, false, "Name"},  // a leading part found: Devices is entered
        {kDevices, "Devices/", 1, false, "Motion"},       // a trailing separator enters
        {kDevices, "Nope/Motion", 0, false, "Devices"},   // nothing found, nothing moved
        {kDevices, "/Devices", 1, true, "Motion"},        // the rest is one name
        {kDevices, "/Devices/Motion", 0, false, "Devices"},
        {kDevices, "/", 0, false, "Devices"},
        {kDevices, "", 0, false, "Devices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        void* doc = Load(c.document);
        FindElem(doc, 1, "Devices");  // the reset below must undo this
        EXPECT_EQ(FindElem(doc, 1, c.path), c.found);
        // IntoElem succeeds only when the walk left an element current. For "Devices/" it entered
        // Devices with nothing current, so IntoElem gives 0 and the next search finds Motion among
        // Devices' children.
        EXPECT_EQ(IntoElem(doc), c.enter ? 1 : 0);
        EXPECT_EQ(FindElem(doc, 0, c.thenFound), 1);
    }
}

// Counting three Device elements leaves the third, ID c, current. A missing last part under
// existing parents counts 0. A missing leading part also sets ERROR_INVALID_PARAMETER.
TEST_F(XmlAccess, ElementCountLeavesThePositionOnTheLastCounted)
{
    void* doc = Load(kDevices);
    EXPECT_EQ(GetNumElem(doc, 1, "Devices/Motion/Device"), 3);
    EXPECT_EQ(Attr(doc, "ID"), "c");
    EXPECT_EQ(GetNumElem(doc, 1, "Devices"), 1);
    EXPECT_EQ(GetNumElem(doc, 1, "Devices/Motion/Missing"), 0);

    SetLastError(0);
    EXPECT_EQ(GetNumElem(doc, 1, "Nope/Device"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A read of length n copies at most n-1 characters plus a terminator: 1 gives an empty string, and
// 8 fits all seven of SSCNET3. An absent attribute still gives 1 and an empty string.
TEST_F(XmlAccess, ReadsAreBoundedAndAlwaysTerminated)
{
    void* doc = Load(kDevices);
    ASSERT_EQ(FindElem(doc, 1, "Devices/Motion/"), 1);
    ASSERT_EQ(FindElem(doc, 0, "Device"), 1);
    EXPECT_EQ(Data(doc, 4), "SSC");
    EXPECT_EQ(Data(doc, 1), "");
    EXPECT_EQ(Data(doc, 8), "SSCNET3");
    EXPECT_EQ(Attr(doc, "Type"), "");  // absent

    char text[8];
    // Without reset, the search finds the next Device sibling, b, and reads its data in the same
    // call.
    EXPECT_EQ(FindReadElemData(doc, 0, "Device", text, sizeof text), 1);
    EXPECT_STREQ(text, "two");
    // The next search moves to the third Device. A two-byte buffer holds c and its terminator.
    EXPECT_EQ(FindReadElemAttr(doc, 0, "Device", "ID", text, 2), 1);
    EXPECT_STREQ(text, "c");
    EXPECT_EQ(ResetPos(doc), 1);
    EXPECT_EQ(Data(doc), "");  // no current element at the top
}

// A name never saved gives 0. Restoring "first" after ResetPos returns to the first Device, and a
// search without reset goes on from there to the second.
TEST_F(XmlAccess, SavedPositionsComeBack)
{
    void* doc = Load(kDevices);
    ASSERT_EQ(FindElem(doc, 1, "Devices/Motion/Device"), 1);
    EXPECT_EQ(SavePos(doc, "first"), 1);
    EXPECT_EQ(RestorePos(doc, "never saved"), 0);
    EXPECT_EQ(ResetPos(doc), 1);
    EXPECT_EQ(RestorePos(doc, "first"), 1);
    EXPECT_EQ(Attr(doc, "ID"), "a");
    EXPECT_EQ(FindElem(doc, 0, "Device"), 1);
    EXPECT_EQ(Attr(doc, "ID"), "b");
}

// A missing file, an unclosed element, two roots and an empty file each give a null handle and
// ERROR_INVALID_PARAMETER.
TEST_F(XmlAccess, FilesThatDoNotLoadGiveNoHandle)
{
    const std::string paths[] = {
        "C:\\xmldocs\\missing.xml",
        WriteFile("broken.xml", "<Devices><Motion></Devices>"),
        WriteFile("tworoots.xml", "<Devices/><Devices/>"),
        WriteFile("empty.xml", ""),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        SetLastError(0);
        EXPECT_EQ(LoadByFileName(path.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    SetLastError(0);
    EXPECT_EQ(LoadByFileName(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Every function refuses what is not a live document, and the bad arguments each one takes.
TEST_F(XmlAccess, RefusalsGiveZeroAndInvalidParameter)
{
    // Besides a live document, the refusal loop needs a handle that was valid and has been
    // unloaded.
    void* live = Load(kDevices);
    void* stale = LoadByFileName(WriteFile("stale.xml", kDevices).c_str());
    ASSERT_NE(stale, nullptr);
    Xml_Unload(stale);
    int notADocument = 0;

    char text[8];
    using Call = std::function<int(void*)>;
    const std::pair<const char*, Call> calls[] = {
        {"FindElem", [](void* d) { return FindElem(d, 1, "Devices"); }},
        {"GetNumElem", [](void* d) { return GetNumElem(d, 1, "Devices"); }},
        {"IntoElem", [](void* d) { return IntoElem(d); }},
        {"OutOfElem", [](void* d) { return OutOfElem(d); }},
        {"ResetPos", [](void* d) { return ResetPos(d); }},
        {"SavePos", [](void* d) { return SavePos(d, "p"); }},
        {"RestorePos", [](void* d) { return RestorePos(d, "p"); }},
        {"ReadElemData", [&](void* d) { return ReadElemData(d, text, sizeof text); }},
        {"ReadElemAttr", [&](void* d) { return ReadElemAttr(d, "ID", text, sizeof text); }},
        {"FindReadElemData", [&](void* d) { return FindReadElemData(d, 1, "Devices", text, sizeof text); }},
        {"FindReadElemAttr", [&](void* d) { return FindReadElemAttr(d, 1, "Devices", "ID", text, sizeof text); }},
    };
    // Null, all bits set, an unloaded document and the address of a plain int: none is a live
    // document.
    void* const handles[] = {nullptr, reinterpret_cast<void*>(-1), stale, &notADocument};
    for (const auto& [name, call] : calls) {
        for (void* handle : handles) {
            SCOPED_TRACE(std::string(name) + " on " + std::to_string(reinterpret_cast<uintptr_t>(handle)));
            SetLastError(0);
            EXPECT_EQ(call(handle), 0);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        }
    }

    // Each entry passes a live document with one bad argument: a null or empty path or name, a
    // null buffer, a zero or negative length, or, for the combined calls, a path that finds
    // nothing.
    const std::pair<const char*, Call> badArguments[] = {
        {"FindElem null path", [](void* d) { return FindElem(d, 1, nullptr); }},
        {"GetNumElem null path", [](void* d) { return GetNumElem(d, 1, nullptr); }},
        {"GetNumElem empty path", [](void* d) { return GetNumElem(d, 1, ""); }},
        {"SavePos null name", [](void* d) { return SavePos(d, nullptr); }},
        {"RestorePos null name", [](void* d) { return RestorePos(d, nullptr); }},
        {"ReadElemData null buffer", [](void* d) { return ReadElemData(d, nullptr, 8); }},
        {"ReadElemData no room", [&](void* d) { return ReadElemData(d, text, 0); }},
        {"ReadElemAttr null name", [&](void* d) { return ReadElemAttr(d, nullptr, text, sizeof text); }},
        {"ReadElemAttr empty name", [&](void* d) { return ReadElemAttr(d, "", text, sizeof text); }},
        {"ReadElemAttr no room", [&](void* d) { return ReadElemAttr(d, "ID", text, -1); }},
        {"FindReadElemData not found", [&](void* d) { return FindReadElemData(d, 1, "Nope", text, sizeof text); }},
        {"FindReadElemAttr not found",
         [&](void* d) { return FindReadElemAttr(d, 1, "Nope", "ID", text, sizeof text); }},
    };
    for (const auto& [name, call] : badArguments) {
        SCOPED_TRACE(name);
        SetLastError(0);
        EXPECT_EQ(call(live), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }

    // Unloading what is not a live document does nothing, a second unload included.
    for (void* handle : handles) Xml_Unload(handle);
    // Unloading each bad handle, the stale one a second time, leaves the live document working.
    EXPECT_EQ(FindElem(live, 1, "Devices"), 1);
}

}  // namespace
