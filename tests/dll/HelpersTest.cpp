// Axis lists, status mapping, request records and string helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "Brimlo.h"
#include "ExportFrame.h"
#include "KavrinMgr.h"
#include "KavrinWdmMgr.h"
#include "RequestRecord.h"
#include "StrHelpers.h"

namespace {

// Runs the axis-list conversion inside RunExport, so a refused list comes back as the export's
// result (-87 in the tests below) instead of as a mask.
int MaskOf(std::vector<int> axes, std::vector<int> flags = {})
{
    const ApiCall call("MaskOf");
    return RunExport(call, [&] {
        int mask = 0;
        CKavrinMgr::AxisListToMask(static_cast<int>(axes.size()), axes.data(), mask);
        if (!flags.empty()) {
            // The mask is cleared so that the flagged mask is built from nothing, not on top of
            // the bits the plain list set.
            mask = 0;
            CKavrinMgr::AxisFlagListToMask(static_cast<int>(axes.size()), axes.data(), flags.data(), mask);
        }
        return mask;
    });
}

TEST(AxisList, TurnsListsIntoMasks)
{
    // Each axis number sets its own bit, so 0, 5 and 31 give 0x1 | 0x20 | 0x80000000. A repeated
    // axis sets its bit only once, and one axis outside 0..31 refuses the whole list.
    EXPECT_EQ(static_cast<unsigned>(MaskOf({0, 5, 31})), 0x80000021u);
    EXPECT_EQ(MaskOf({3, 3}), 0x8);
    EXPECT_EQ(MaskOf({}), 0);
    EXPECT_EQ(MaskOf({2, 32}), -87);
    EXPECT_EQ(MaskOf({-1}), -87);
    // Only axes flagged 1 are counted. Axis 7, with flag 0 or 2, is left out, so axes 4 and 9 give
    // 0x10 | 0x200.
    EXPECT_EQ(MaskOf({4, 7, 9}, {1, 0, 1}), 0x210);
    EXPECT_EQ(MaskOf({4, 7, 9}, {1, 2, 1}), 0x210);
}

TEST(MapDriverStatus, MapsStatusWordsToResults)
{
    // Zero and the OK reply both give success. The two reply codes become library errors,
    // ERR_IO_ABORTED becomes -60, and the other values pass through unchanged.
    EXPECT_EQ(MapDriverStatus(0), 0);
    EXPECT_EQ(MapDriverStatus(static_cast<int>(DSP_REPLY_OK)), 0);
    EXPECT_EQ(MapDriverStatus(static_cast<int>(DSP_REPLY_TIMEOUT)), ERR_REPLY_TIMEOUT);
    EXPECT_EQ(MapDriverStatus(static_cast<int>(DSP_QUEUE_FULL)), ERR_BUSY_TIMEOUT);
    EXPECT_EQ(MapDriverStatus(ERR_IO_ABORTED), -60);
    EXPECT_EQ(MapDriverStatus(-1002), -1002);
    EXPECT_EQ(MapDriverStatus(7), 7);
}

// Counts that size a record are refused before anything is built or sent; a count in bounds reaches
// the request layer, which has no device open in this process (-4319).
TEST(TypedRequest, RecordCountsOutOfBoundsAreRefused)
{
    // The array has 1029 entries, so even the refused frame length at the top of the range could
    // be read.
    static const int words[1029] = {};
    int status = 0;
    const auto result = [](auto send) {
        const ApiCall call("TypedRequest");
        return RunExport(call, send);
    };
    EXPECT_EQ(result([&] { return g_WdmMgr.MxMoveStart(0, 33, 0, words); }), -87);
    EXPECT_EQ(result([&] { return g_WdmMgr.MxMoveToStart(0, -1, 0, words); }), -87);
    // 32 is the largest record count accepted, just as 1028 is the largest frame length accepted
    // below.
    EXPECT_EQ(result([&] { return g_WdmMgr.MxMoveStart(0, 32, 0, words); }), -4319);
    EXPECT_EQ(result([&] { return g_WdmMgr.PmMxMoveStart(0, 4, 3, 3, words); }), -87);
    EXPECT_EQ(result([&] { return g_WdmMgr.PmMxMoveToStart(0, 4, 2, 3, words); }), -4319);
    EXPECT_EQ(result([&] { return g_WdmMgr.AdvFwDnFrameVerify(0, 1, words, 1029, &status); }), -87);
    EXPECT_EQ(result([&] { return g_WdmMgr.AdvFwDnFrameVerify(0, 1, words, 1028, &status); }), -4319);
}

TEST(RequestRecord, GenericRecordIsHundredBytesWithIntegersLowAndPointersWhole)
{
    int target = 0;
    // The arguments -2, 7 and 1..5 go into 8-byte slots one after another from offset 16. The last
    // one lands at 64, and the tail from 72 stays zero.
    const TGenericRequest record = MakeGenericRecord(0x220, &target, -2, 7, 1, 2, 3, 4, 5);
    static_assert(sizeof(record) == 100);
    unsigned char bytes[100];
    memcpy(bytes, &record, sizeof(bytes));

    ULONGLONG slot;
    memcpy(&slot, bytes, 8);
    EXPECT_EQ(slot, 0x220u);
    memcpy(&slot, bytes + 8, 8);
    // The pointer fills its whole 8-byte slot, not only the low half.
    EXPECT_EQ(slot, reinterpret_cast<ULONG_PTR>(&target));
    LONG low;
    memcpy(&low, bytes + 16, 4);
    EXPECT_EQ(low, -2);
    memcpy(&low, bytes + 24, 4);
    EXPECT_EQ(low, 7);
    memcpy(&low, bytes + 64, 4);
    EXPECT_EQ(low, 5);
    for (int i = 72; i < 100; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(RequestRecord, TypedRecordSignExtendsEachSlot)
{
    const int pulses[3] = {-1, 2, 3};
    RequestRecord record(0x501, {3, 0x7});
    record.AddArray(pulses, 3);
    // The record holds six 8-byte slots: the code, the two header values and the three array
    // entries.
    ASSERT_EQ(record.Size(), 48);
    LONGLONG slots[6];
    memcpy(slots, record.Data(), sizeof(slots));
    EXPECT_EQ(slots[0], 0x501);
    EXPECT_EQ(slots[1], 3);
    EXPECT_EQ(slots[2], 7);
    // -1 is widened to a 64-bit -1, not to 0xFFFFFFFF.
    EXPECT_EQ(slots[3], -1);
    EXPECT_EQ(slots[5], 3);
}

// The string is copied one character at a time, so CString results can be compared with plain
// literals.
std::string Text(const CString& s)
{
    std::string text;
    for (int i = 0; i < s.GetLength(); ++i) text += s.GetAt(i);
    return text;
}

TEST(StrHelpers, MidAndUpToCutAtTheEnds)
{
    const CString s = StrFromCStr("ABCDE");
    EXPECT_EQ(Text(StrMid(s, 1, 2)), "BC");
    // A count past the end is cut off at the end. Starting at the length, or asking for a count of
    // 0, gives nothing.
    EXPECT_EQ(Text(StrMid(s, 3, 10)), "DE");
    EXPECT_EQ(Text(StrMid(s, 5, -1)), "");
    EXPECT_EQ(Text(StrMid(s, 2, 0)), "");
    // StrUpTo takes count characters that end at the index, here indices 2 and 3. A count that is
    // too large, or -1, reaches back to the start, and an index past the end gives nothing.
    EXPECT_EQ(Text(StrUpTo(s, 3, 2)), "CD");
    EXPECT_EQ(Text(StrUpTo(s, 3, 10)), "ABCD");
    EXPECT_EQ(Text(StrUpTo(s, 3, -1)), "ABCD");
    EXPECT_EQ(Text(StrUpTo(s, 5, -1)), "");

    const CString abca = StrFromCStr("ABCA");
    // The last argument picks the direction. With 0 the search runs forward from 1 and finds index
    // 3; with 1 it runs backward from 2 and finds index 0.
    EXPECT_EQ(StrFindChar(abca, 'A', 1, 0), 3);
    EXPECT_EQ(StrFindChar(abca, 'A', 2, 1), 0);
    EXPECT_EQ(StrFindChar(StrFromCStr(""), 'A', 0, 0), -1);
    EXPECT_EQ(StrFindChar(StrFromCStr(""), 'A', -1, 1), -1);
}

TEST(StrHelpers, SplitAssignsOnlyPartsThatAreNotEmpty)
{
    struct Case {
        const char* text;
        int fromEnd;
        int index;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {"A/B/C", 0, 1, "A", "B/C"}, {"A/B/C", 1, 3, "A/B", "C"}, {"Axis", 0, -1, "old", "Axis"},
        {"/Axis", 0, 0, "old", "Axis"}, {"Axis/", 0, 4, "Axis", "old"}, {"", 0, -1, "old", "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CString text = StrFromCStr(c.text);
        CString left = StrFromCStr("old");
        CString right = StrFromCStr("old");
        // The result is the separator's index, or -1 if there is none. A part that comes out empty
        // leaves its target at "old", and with no separator the whole text goes to the right part.
        EXPECT_EQ(StrSplit(text, '/', &left, &right, c.fromEnd), c.index);
        EXPECT_EQ(Text(left), c.left);
        EXPECT_EQ(Text(right), c.right);
    }

    CString path = StrFromCStr("AxisInfo/Axis");
    CString head;
    // The split still comes out right when the source string is also the right-hand target.
    EXPECT_EQ(StrSplit(path, '/', &head, &path, 0), 8);
    EXPECT_EQ(Text(head), "AxisInfo");
    EXPECT_EQ(Text(path), "Axis");

    CString target = StrFromCStr("full");
    // Unlike StrSplit, StrAssign does write an empty value.
    StrAssign(target, "");
    EXPECT_EQ(target.GetLength(), 0);
}

}  // namespace
