/*
 * Checks CMarkup navigation, data and attribute reading, and loading, using files written under
 * the mapped C: drive. Navigation keeps a current element within one level. FindElem searches
 * forward among the siblings after it, and IntoElem enters the current element's children with
 * none of them current. OutOfElem makes the parent current again, and SavePos and RestorePos keep
 * named positions until the next Load.
 */
#include "Markup.h"

#include <windows.h>

#include "win32/TestHooks.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Writes the text to a file under the mapped C: drive and loads it.
class Markup : public ::testing::Test {
protected:
    bool LoadText(const std::string& text)
    {
        WriteFile("C:\\xml\\doc.xml", text);
        return m_doc.Load("C:\\xml\\doc.xml");
    }
    static void WriteFile(const char* windowsPath, const std::string& bytes)
    {
        char windows[MAX_PATH];
        GetWindowsDirectoryA(windows, sizeof windows);  // creates C:
        CreateDirectoryA("C:\\xml", nullptr);
        // HostPath gives the host file behind the Windows path; the stream closes at the end of
        // the statement, before Load reads the file.
        std::ofstream(win32::test::HostPath(windowsPath), std::ios::binary) << bytes;
    }
    CMarkup m_doc;
};

const char* kConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a device configuration -->
<Devices>
  <Motion>
    <Device Type="SSCNET3" ID="1"><Name>first</Name></Device>
    <Other/>
    <Device Type="SSCNET3"><Name>second</Name></Device>
    <Device Type="SSCNET3" ID="2"><Name>third</Name></Device>
  </Motion>
</Devices>
)";

TEST_F(Markup, FindsForwardAmongSiblingsOnly)
{
    ASSERT_TRUE(LoadText(kConfig));
    // At the top level, only the root is a candidate.
    EXPECT_FALSE(m_doc.FindElem("Motion")) << "never searches deeper";
    ASSERT_TRUE(m_doc.FindElem("Devices"));
    EXPECT_FALSE(m_doc.FindElem("Devices")) << "only one root";
    ASSERT_TRUE(m_doc.IntoElem());
    ASSERT_TRUE(m_doc.FindElem("Motion"));
    ASSERT_TRUE(m_doc.IntoElem());
    EXPECT_EQ(m_doc.GetAttrib("Type"), "") << "entering leaves no current element";

    std::vector<std::string> ids;
    while (m_doc.FindElem("Device")) ids.push_back(m_doc.GetAttrib("ID"));
    // A Device without ID reads as an empty string, the same as an empty attribute.
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "", "2"}));
    EXPECT_FALSE(m_doc.FindElem("Other")) << "it stands before the current element";
    EXPECT_EQ(m_doc.GetAttrib("ID"), "2") << "a failed search moves nothing";
    // Neither an empty name nor a null name matches anything.
    EXPECT_FALSE(m_doc.FindElem(""));
    EXPECT_FALSE(m_doc.FindElem(nullptr));

    m_doc.ResetPos();
    // After ResetPos there is again no current element, and the search restarts from the root.
    EXPECT_EQ(m_doc.GetAttrib("ID"), "");
    EXPECT_TRUE(m_doc.FindElem("Devices"));
}

TEST_F(Markup, IntoAndOutOfElements)
{
    ASSERT_TRUE(LoadText(kConfig));
    EXPECT_FALSE(m_doc.IntoElem()) << "no current element";
    EXPECT_FALSE(m_doc.OutOfElem()) << "already at the top";
    m_doc.FindElem("Devices");
    m_doc.IntoElem();
    m_doc.FindElem("Motion");
    m_doc.IntoElem();
    m_doc.FindElem("Device");
    m_doc.IntoElem();
    ASSERT_TRUE(m_doc.FindElem("Name"));
    EXPECT_EQ(m_doc.GetData(), "first");

    ASSERT_TRUE(m_doc.OutOfElem());
    EXPECT_EQ(m_doc.GetAttrib("ID"), "1") << "the element left is current again";
    // The search resumes after the first Device and skips Other to reach the second.
    ASSERT_TRUE(m_doc.FindElem("Device")) << "the search goes on after it";
    EXPECT_EQ(m_doc.GetAttrib("ID"), "");
    ASSERT_TRUE(m_doc.IntoElem());
    EXPECT_TRUE(m_doc.FindElem("Name"));
    EXPECT_EQ(m_doc.GetData(), "second");
}

TEST_F(Markup, SavedPositionsOutliveResetAndNotTheDocument)
{
    ASSERT_TRUE(LoadText(kConfig));
    m_doc.FindElem("Devices");
    m_doc.IntoElem();
    m_doc.FindElem("Motion");
    EXPECT_TRUE(m_doc.SavePos("motion"));
    m_doc.ResetPos();
    EXPECT_FALSE(m_doc.RestorePos("unknown"));
    EXPECT_TRUE(m_doc.FindElem("Devices")) << "an unknown name leaves the position";
    ASSERT_TRUE(m_doc.RestorePos("motion"));
    ASSERT_TRUE(m_doc.IntoElem());
    EXPECT_TRUE(m_doc.FindElem("Other"));

    ASSERT_TRUE(LoadText(kConfig));
    // Loading again drops the saved names.
    EXPECT_FALSE(m_doc.RestorePos("motion"));
}

TEST_F(Markup, TextOfAnElement)
{
    struct Case {
        const char* xml;
        const char* data;
    } cases[] = {
        {"<a>SSCNET3</a>", "SSCNET3"},
        {"<a>  12.5 </a>", "  12.5 "},
        {"<a>   </a>", "   "},
        {"<a>1<!--c-->2</a>", "12"},
        {"<a>x<![CDATA[<y>]]>z</a>", "x<y>z"},
        {"<a>&lt;&amp;&#65;&#xD55C;</a>", "<&A\xED\x95\x9C"},
        {"<a>12<b/>34</a>", ""},
        {"<a/>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        ASSERT_TRUE(LoadText(c.xml));
        EXPECT_EQ(m_doc.GetData(), "") << "no current element yet";
        ASSERT_TRUE(m_doc.FindElem("a"));
        // Whitespace is kept, comments are dropped and CDATA is taken as it is. References are
        // decoded, with numeric ones written out as UTF-8. An element that has a child element
        // gives no data.
        EXPECT_EQ(m_doc.GetData(), c.data);
    }
}

TEST_F(Markup, AttributesReadDecodedOrEmpty)
{
    ASSERT_TRUE(LoadText(R"(<a ID="7" Name="a &amp; b" Empty=""/>)"));
    m_doc.FindElem("a");
    EXPECT_EQ(m_doc.GetAttrib("ID"), "7");
    EXPECT_EQ(m_doc.GetAttrib("Name"), "a & b");
    EXPECT_EQ(m_doc.GetAttrib("Empty"), "");
    EXPECT_EQ(m_doc.GetAttrib("Absent"), "");
    EXPECT_EQ(m_doc.GetAttrib("id"), "") << "names are case-sensitive";
}

TEST_F(Markup, LoadRefusesWhatIsNotOneWellFormedDocument)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"empty file", "", false},
        {"unclosed", "<a><b></a>", false},
        {"two roots", "<a/><b/>", false},
        {"unquoted attribute", "<a x=1/>", false},
        {"UTF-16 with a byte order mark", std::string("\xFF\xFE<\0a\0/\0>\0", 10), true},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF<a/>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empty, unclosed, two-root and unquoted-attribute input fail, while input with a UTF-16
        // or UTF-8 byte order mark loads. The UTF-16 bytes contain NULs, which is why that case
        // gives its length of 10.
        EXPECT_EQ(LoadText(c.bytes), c.loads);
        // A failed load leaves nothing to find.
        EXPECT_EQ(m_doc.FindElem("a"), c.loads);
    }
    EXPECT_FALSE(m_doc.Load("C:\\xml\\absent.xml"));
    // A null path fails just like a missing file.
    EXPECT_FALSE(m_doc.Load(nullptr));
}

}  // namespace
