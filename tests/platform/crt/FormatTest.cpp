/*
 * Checks plat::Format against printf conventions, with one exception: %p gives sixteen upper-case
 * hex digits and no 0x prefix. VFormat is checked as a bounded writer that, like vsnprintf,
 * returns the length the full output needs.
 */
#include "platform/Format.h"

#include <gtest/gtest.h>

using plat::Format;

TEST(Format, PointerIsSixteenUpperHexDigitsWithoutPrefix)
{
    EXPECT_EQ(Format("IRP %p", reinterpret_cast<void*>(0xabc123)), "IRP 0000000000ABC123");
    EXPECT_EQ(Format("%p", nullptr), "0000000000000000");
}

TEST(Format, OtherConversionsFollowPrintf)
{
    struct Case {
        std::string got, want;
    };
    // The last case's %s argument is longer than one conversion's small buffer, so the output must
    // not be cut at that size.
    const Case cases[] = {
        {Format("[%08s]|%04d|%02d|%x", "KavrinDevice::GetBoardId", 7, 3, 0xC000000Du),
         "[KavrinDevice::GetBoardId]|0007|03|c000000d"},
        {Format("%.1f %1.3f", 12.34, 0.5), "12.3 0.500"},
        {Format("%ld %lld %I64d %u", -5L, 1LL << 40, 1LL << 33, 4000000000u), "-5 1099511627776 8589934592 4000000000"},
        {Format("%*d|%-3s|%%", 4, 9, "x"), "   9|x  |%"},
        {Format("%c%s", 'A', "longer than the small buffer of one conversion, longer than the small buffer of one conversion, longer than the small buffer"),
         "Alonger than the small buffer of one conversion, longer than the small buffer of one conversion, longer than the small buffer"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, TruncatesToTheBufferAndReportsTheFullLength)
{
    char buf[8];
    char* p = buf;
    auto call = [&](const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        const int n = plat::VFormat(p, sizeof buf, fmt, ap);
        va_end(ap);
        return n;
    };
    // "abcdef-12345" is 12 characters; the 8-byte buffer keeps the first 7 plus the terminator, so
    // buf holds "abcdef-".
    EXPECT_EQ(call("%s-%d", "abcdef", 12345), 12);
    EXPECT_STREQ(buf, "abcdef-");
}
