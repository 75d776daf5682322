// The companion's Windows services where Windows' own behaviour decides:
// the search for folders, text outside the ANSI code page, the names of a
// key's subkeys, the system's words for result codes, the 32-bit system
// folder and files' version resources.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/shown_text.h"
#include "platform/backup_platform.h"

namespace {

void Collect(const char* name, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(name);
}

// A folder that is not there is a search that failed, never "none found";
// a folder with no match is none found.
TEST(BackupWin32, AFolderSearchThatFailsIsReported) {
  char temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathA(sizeof temp, temp));
  const std::string folder =
      std::string(temp) + "sorvalin-search-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  std::vector<std::string> found;
  EXPECT_NE(
      0, os::ForEachFolder((folder + "\\not-there\\sorvalin-backup-*").c_str(), Collect, &found));
  EXPECT_EQ(0, os::ForEachFolder((folder + "\\sorvalin-backup-*").c_str(), Collect, &found));
  EXPECT_TRUE(found.empty());
  ASSERT_TRUE(CreateDirectoryA((folder + "\\sorvalin-backup-1").c_str(), nullptr));
  EXPECT_EQ(0, os::ForEachFolder((folder + "\\sorvalin-backup-*").c_str(), Collect, &found));
  EXPECT_EQ(std::vector<std::string>{"sorvalin-backup-1"}, found);
  RemoveDirectoryA((folder + "\\sorvalin-backup-1").c_str());
  RemoveDirectoryA(folder.c_str());
}

// A character outside the ANSI code page has no ANSI form: never its
// best-fit character (a for a-macron).
TEST(BackupWin32, TextOutsideTheAnsiCodePageIsRefused) {
  ASSERT_EQ(1252u, GetACP());
  char text[16];
  EXPECT_FALSE(os::WideToAnsi(u"kbd\u0101.dll", 8, text, sizeof text));
  EXPECT_FALSE(os::WideToAnsi(u"\u0416", 1, text, sizeof text));
  ASSERT_TRUE(os::WideToAnsi(u"kbd\u00e9.dll", 8, text, sizeof text));
  EXPECT_EQ(std::string("kbd\xe9.dll"), text);
}

// A key lists each of its subkeys once, whatever the order it lists them
// in (Windows by their names' upper case, Wine by their lower case): names
// of a key that holds still are never taken for one name listed twice. One
// name in two cases is one key's name.
TEST(BackupWin32, NoSubkeyOfAKeyThatHoldsStillIsTakenForTheOneBeforeIt) {
  const wchar_t* parent = L"Software\\Sorvalin test of subkey names";
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, parent, 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  for (const wchar_t* name : {L"b", L"A", L"a_", L"Z", L"_", L"[x", L"\u00e9", L"E", L"\u00c9z",
                              L"10", L"9", L"a b", L"ab", L"\u0101", L"~"}) {
    HKEY subkey = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(key, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &subkey, nullptr));
    RegCloseKey(subkey);
  }
  std::vector<std::u16string> listed;
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      break;
    }
    listed.emplace_back(reinterpret_cast<const char16_t*>(name), length);
  }
  RegCloseKey(key);
  RegDeleteTreeW(HKEY_CURRENT_USER, parent);
  ASSERT_EQ(15u, listed.size());
  for (size_t i = 1; i < listed.size(); ++i) {
    EXPECT_FALSE(os::SameKeyName(listed[i - 1].c_str(), static_cast<unsigned>(listed[i - 1].size()),
                                 listed[i].c_str(), static_cast<unsigned>(listed[i].size())))
        << i;
  }
  EXPECT_TRUE(os::SameKeyName(u"a_\u00e9\u0101", 4, u"A_\u00c9\u0100", 4));
  EXPECT_FALSE(os::SameKeyName(u"a_", 2, u"a", 1));
  EXPECT_FALSE(os::SameKeyName(u"a\u00f7", 2, u"a\u00d7", 2));
}

// The words of an error line are what FormatMessageW answers here, on one
// line; a code with no text is its number alone.
TEST(BackupWin32, AnErrorIsShownWithTheSystemsWords) {
  for (long code : {2l, 3l, 5l, 32l, 112l}) {
    wchar_t text[512];
    DWORD count = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(code), 0, text, 512, nullptr);
    ASSERT_GT(count, 0u) << code;
    std::string words;
    for (DWORD i = 0; i < count; ++i) {
      ASSERT_LT(text[i], 0x80) << code;
      words += text[i] == L'\r' || text[i] == L'\n' ? ' ' : static_cast<char>(text[i]);
    }
    while (!words.empty() && words.back() == ' ') words.pop_back();
    for (size_t at; (at = words.find("  ")) != std::string::npos;) words.erase(at, 1);
    char shown[ERROR_SHOWN_SIZE];
    ShowError(shown, code);
    EXPECT_EQ("error " + std::to_string(code) + " (" + words + ")", std::string(shown));
  }
  char shown[ERROR_SHOWN_SIZE];
  ShowError(shown, 0x20000001);
  EXPECT_EQ(std::string("error 536870913"), shown);
}

// On 64-bit Windows (and in Wine's 64-bit prefix) the 32-bit system folder
// is SysWOW64 beside System32; a buffer too small for it is said so.
TEST(BackupWin32, The32BitSystemFolderIsSysWow64) {
  char16_t path[MAX_PATH];
  unsigned length = 0;
  ASSERT_EQ(os::kErrorSuccess, os::GetWow64DirectoryPath(path, MAX_PATH, &length));
  std::string text;
  for (unsigned i = 0; i < length; ++i) text += static_cast<char>(path[i] < 0x80 ? path[i] : '?');
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  ASSERT_GE(text.size(), 9u);
  EXPECT_EQ("\\syswow64", text.substr(text.size() - 9));
  EXPECT_EQ(os::kErrorInsufficientBuffer, os::GetWow64DirectoryPath(path, 5, &length));
}

// A system DLL's version resource names its maker; a text it does not hold,
// a file that is no program image and a file that is not there each answer
// their own code.
TEST(BackupWin32, AVersionResourceIsReadOrSaidToBeNone) {
  char system[MAX_PATH];
  ASSERT_NE(0u, GetSystemDirectoryA(system, sizeof system));
  const std::string dll = std::string(system) + "\\kernel32.dll";
  std::u16string wide(dll.begin(), dll.end());
  char16_t text[256];
  unsigned length = 0;
  ASSERT_EQ(os::kErrorSuccess,
            os::ReadVersionText(wide.c_str(), u"CompanyName", text, 256, &length));
  EXPECT_EQ(u"Microsoft Corporation", std::u16string(text, length));
  EXPECT_EQ(os::kErrorMoreData,
            os::ReadVersionText(wide.c_str(), u"CompanyName", text, 5, &length));
  EXPECT_EQ(os::kErrorResourceNameNotFound,
            os::ReadVersionText(wide.c_str(), u"Sorvalin no such text", text, 256, &length));

  char temp[MAX_PATH];
  ASSERT_NE(0u, GetTempPathA(sizeof temp, temp));
  const std::string plain =
      std::string(temp) + "sorvalin-version-" + std::to_string(GetCurrentProcessId()) + ".dll";
  HANDLE file = CreateFileA(plain.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD written = 0;
  WriteFile(file, "MZ layout", 9, &written, nullptr);
  CloseHandle(file);
  wide.assign(plain.begin(), plain.end());
  EXPECT_EQ(os::kErrorResourceTypeNotFound,
            os::ReadVersionText(wide.c_str(), u"CompanyName", text, 256, &length));
  DeleteFileA(plain.c_str());
  EXPECT_EQ(os::kErrorFileNotFound,
            os::ReadVersionText(wide.c_str(), u"CompanyName", text, 256, &length));
}

}  // namespace
