/*
 * Checks the registry under HKEY_CURRENT_USER: key creation and its dispositions, value writes and
 * reads, case-insensitive key and value names, and the size rules of queries and writes.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The store persists across runs: each run starts from a key of its own.
const std::string kKey = "Software\\Test_Log\\Run" + std::to_string(GetCurrentProcessId());

TEST(Registry, CreatesKeysAndKeepsValuesAcrossOpens)
{
    HKEY key;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Absent", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    DWORD disposition = 0;
    // The per-process key is new on this run, so the disposition must be REG_CREATED_NEW_KEY.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD{REG_CREATED_NEW_KEY});
    const DWORD disabled = 1;
    EXPECT_EQ(RegSetValueExA(key, "LoggingDisabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&disabled), 4),
              ERROR_SUCCESS);
    const char name[] = "Log.log";
    // sizeof name counts the terminator: 8 bytes for "Log.log".
    EXPECT_EQ(RegSetValueExA(key, "DestinationName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof name),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD{REG_OPENED_EXISTING_KEY});
    RegCloseKey(key);

    // The last 'n' in kKey is the one in "Run", so the substring is the process id. The path is
    // rebuilt in a different letter case, which must still open the key.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ("SOFTWARE\\test_log\\run" + kKey.substr(kKey.rfind('n') + 1)).c_str(), 0, KEY_READ | KEY_WRITE, &key),
              ERROR_SUCCESS);
    DWORD value = 0, type = 0, size = sizeof value;
    // Value names also match regardless of case.
    EXPECT_EQ(RegQueryValueExA(key, "loggingdisabled", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(type, DWORD{REG_DWORD});
    char text[260];
    size = sizeof text;
    EXPECT_EQ(RegQueryValueExA(key, "DestinationName", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "Log.log");
    // The size read back is the stored 8 bytes, terminator included.
    EXPECT_EQ(size, sizeof name);
    EXPECT_EQ(type, DWORD{REG_SZ});
    RegCloseKey(key);
}

TEST(Registry, QueryReportsMissingAndTooLongValues)
{
    HKEY key;
    // This key is shared by every run; its values are rewritten each time.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Sizes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string longText(300, 'x');
    RegSetValueExA(key, "Long", 0, REG_SZ, reinterpret_cast<const BYTE*>(longText.c_str()),
                   static_cast<DWORD>(longText.size() + 1));
    char buffer[260];
    DWORD size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "Long", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size), ERROR_MORE_DATA);
    // 300 characters plus the terminator do not fit the 260-byte buffer, so the call reports
    // ERROR_MORE_DATA along with the size needed.
    EXPECT_EQ(size, 301u);
    size = 0;
    // With no data buffer, the call only reports the size.
    EXPECT_EQ(RegQueryValueExA(key, "Long", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 301u);
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "Absent", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_FILE_NOT_FOUND);
    const DWORD three = 3;
    // A REG_DWORD needs 4 bytes, so a 2-byte write is refused.
    EXPECT_EQ(RegSetValueExA(key, "Short", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&three), 2),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
    // A closed key handle is not valid for a second close.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

}  // namespace
