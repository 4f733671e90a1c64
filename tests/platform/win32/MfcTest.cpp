/*
 * Checks the MFC string, array and trace helpers against the results the Windows runtime gives:
 * CString formatting, searching, cutting, buffer access and case-insensitive comparison, CArray
 * index bookkeeping, and TRACE sent to the captured debugger output.
 */
#include <afxwin.h>

#include "win32/TestHooks.h"

#include <gtest/gtest.h>

namespace {

TEST(CString, FormatsAsTheWindowsRuntime)
{
    CString s;
    // %p prints the pointer as 16 zero-padded uppercase hex digits, as on 64-bit Windows.
    s.Format("%s (%p,%d)", "GnLoadDevice", reinterpret_cast<void*>(0xABCull), -1168);
    EXPECT_EQ(s, "GnLoadDevice (0000000000000ABC,-1168)");
    s.AppendFormat(" %05d", 42);
    // The 37 characters before the append plus the 6 of " 00042" give 43.
    EXPECT_EQ(s.GetLength(), 43);
    EXPECT_STREQ(static_cast<LPCSTR>(s), "GnLoadDevice (0000000000000ABC,-1168) 00042");
}

TEST(CString, FindsAndCuts)
{
    const CString path("Devices/Motion/Device");
    EXPECT_EQ(path.Find('/'), 7);
    EXPECT_EQ(path.Find('/', 8), 14);
    EXPECT_EQ(path.Find('x'), -1);
    EXPECT_EQ(path.ReverseFind('/'), 14);
    EXPECT_EQ(path.Left(7), "Devices");
    EXPECT_EQ(path.Mid(8, 6), "Motion");
    EXPECT_EQ(path.Mid(15), "Device");
    // A start past the 21-character length yields an empty string rather than failing.
    EXPECT_EQ(path.Mid(30), "");
    EXPECT_EQ(path.Right(6), "Device");
    EXPECT_EQ(path[0], 'D');

    CString s;
    for (char c : {'a', 'b'}) s += c;
    s += "cd";
    EXPECT_EQ(s, "abcd");
    s.Empty();
    EXPECT_TRUE(s.IsEmpty());
    char* buffer = s.GetBuffer(16);
    strcpy(buffer, "written");
    // ReleaseBuffer takes the new length from the terminator that strcpy wrote into the buffer.
    s.ReleaseBuffer();
    EXPECT_EQ(s, "written");
    EXPECT_EQ(s.CompareNoCase("WRITTEN"), 0);
}

TEST(CArray, RemoveAtKeepsTheOrder)
{
    CArray<int, int> items;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(items.Add(i * 10), i);
    items.RemoveAt(1);
    // After RemoveAt(1) the items are 0, 20, 30, 40; removing two from index 2 leaves 0, 20.
    items.RemoveAt(2, 2);
    ASSERT_EQ(items.GetSize(), 2);
    EXPECT_EQ(items.GetAt(0), 0);
    EXPECT_EQ(items[1], 20);
    items.InsertAt(1, 5);
    EXPECT_EQ(items[1], 5);

    CStringArray names;
    names.Add("VZ310_Param");
    names.Add(CString("VZ320_Param"));
    EXPECT_EQ(names.GetSize(), 2);
    EXPECT_EQ(names[1], "VZ320_Param");
}

TEST(Trace, WritesFormattedDebuggerOutput)
{
    win32::test::ResetTestHooks();
    TRACE("NextItemId LmIdx [ %d ] SeqId [ %d ]\n", 3, 7);
    EXPECT_EQ(win32::test::TakeDebugOutput(), std::vector<std::string>{"NextItemId LmIdx [ 3 ] SeqId [ 7 ]\n"});
}

}  // namespace
