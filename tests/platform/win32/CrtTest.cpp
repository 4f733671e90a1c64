/*
 * Checks that the runtime's formatting, its bounded string functions and its code page conversion
 * behave as on Windows. This covers the pointer format, truncation return values, emptying the
 * destination on overflow, and '?' for bytes that aren't valid UTF-8.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Formatting, PointersPrintAsWindowsDoes)
{
    char out[64];
    // Each %p prints 16 uppercase hex digits, so the count is 16 + 1 + 16 = 33.
    EXPECT_EQ(wsprintfA(out, "%p|%p", reinterpret_cast<void*>(0x1234ABCDull), nullptr), 33);
    EXPECT_STREQ(out, "000000001234ABCD|0000000000000000");
    sprintf_s(out, sizeof out, "%d %s %.1f", -5, "x", 2.25);
    EXPECT_STREQ(out, "-5 x 2.2");
}

TEST(Formatting, BoundsFollowTheWindowsRuntime)
{
    char out[8];
    memset(out, '#', sizeof out);
    EXPECT_EQ(_snprintf(out, 4, "%s", "abcdef"), -1);  // cut, and not terminated
    EXPECT_EQ(std::string(out, 5), "abcd#");
    EXPECT_EQ(_snprintf(out, 4, "%s", "abcd"), 4);
    // On overflow sprintf_s returns -1 and leaves an empty string, while _snprintf_s with
    // _TRUNCATE keeps the first 7 characters and a terminator.
    EXPECT_EQ(sprintf_s(out, sizeof out, "%s", "too long text"), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(_snprintf_s(out, sizeof out, _TRUNCATE, "%s", "too long text"), -1);
    EXPECT_STREQ(out, "too lon");

    std::string big(2000, 'x');
    std::vector<char> wide(2048);
    // The test expects output to stop at 1023 of the 2000 characters, even though the buffer holds
    // 2048.
    EXPECT_EQ(wsprintfA(wide.data(), "%s", big.c_str()), 1023);
}

TEST(SafeStrings, OverflowEmptiesTheDestination)
{
    char out[6] = "abc";
    EXPECT_EQ(strcat_s(out, sizeof out, "de"), 0);
    EXPECT_STREQ(out, "abcde");
    // "abcde" plus "f" needs 7 bytes but the buffer has 6, so the call fails and empties the
    // destination; likewise "12345" fits in 6 bytes and "123456" does not.
    EXPECT_NE(strcat_s(out, sizeof out, "f"), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(strcpy_s(out, sizeof out, "12345"), 0);
    EXPECT_NE(strcpy_s(out, sizeof out, "123456"), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(_stricmp("Brimlo", "bRIMLO"), 0);
}

TEST(CodePages, Utf8ToAnsiKeepsTextAndMarksInvalidBytes)
{
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"SSCNET3", "SSCNET3"},
        {"\xEC\x86\x8C\xEC\xBC\x93", "\xEC\x86\x8C\xEC\xBC\x93"},  // two Hangul syllables
        {"a\xFF" "b", "a?b"},
        {"\xC3", "?"},  // cut sequence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // A length of -1 counts the terminator, so both sizes include it and
        // std::string(ansi.data()) stops there.
        const int wide = MultiByteToWideChar(CP_UTF8, 0, c.in.c_str(), -1, nullptr, 0);
        std::vector<WCHAR> text(static_cast<size_t>(wide));
        ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, c.in.c_str(), -1, text.data(), wide), wide);
        const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), -1, nullptr, 0, nullptr, nullptr);
        std::vector<char> ansi(static_cast<size_t>(bytes));
        ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, text.data(), -1, ansi.data(), bytes, nullptr, nullptr), bytes);
        EXPECT_EQ(std::string(ansi.data()), c.out);
    }
}

}  // namespace
