// What the tests of the users' report share: its fixed lines, values as
// the registry holds them, accounts and profiles of ProfileList, and a fresh
// run of the companion whose report is read back from list.txt.
#ifndef SORVALIN_TESTS_UNIT_USERS_FIXTURE_H
#define SORVALIN_TESTS_UNIT_USERS_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup_state.h"
#include "platform/double/machine.h"

// Prepares the scripted machine before each test and cuts the report's lines out of list.txt after
// a run. SetUp resets the shared state, writes the setup file's layouts, puts one of their DLLs on
// disk and gives kAnn an account. Account and NotSignedIn then add to the same
// test_double::machine(). The backup has to run before ReportLines is called, since that only
// reads what the run left in list.txt.
inline const std::string kHeading =
    "Users whose language list still names a layout that sorvalin.exe removes:";
inline const std::string kNoneNamed = "No user's list that was checked names one of these layouts.";
inline const std::string kAdvice =
    "For each user not checked, README.txt says what to do after the run.";
inline const std::string kNoDefault =
    "No Default profile was found: ProfileList has no \"Default\" value.";
inline const std::u16string kAnn = u"S-1-5-21-7-1001";
inline const std::string kAnnShown = "CONTOSO\\ann (S-1-5-21-7-1001)";
inline const std::u16string kProfileList =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";

inline test_double::Value Sz(const std::u16string& name, const std::u16string& text) {
  return {name, os::kRegSz, Utf16(text) + std::string(2, '\0')};
}

inline test_double::Value Dword(const std::u16string& name) {
  // The length 4 is passed because the text holds zero bytes: without it the string would end
  // after the first byte.
  return {name, os::kRegDword, std::string("\x01\x00\x00\x00", 4)};
}

inline void Account(const std::u16string& sid, const std::u16string& domain,
                    const std::u16string& name) {
  test_double::machine().accounts[sid] = {domain, name};
}

inline void NotSignedIn(const std::u16string& sid) {
  // The key of ProfileList itself is entered under its name without the trailing backslash, then
  // the profile below it. No hive is added to usersKeys.
  test_double::machine().keys[kProfileList.substr(0, kProfileList.size() - 1)];
  test_double::machine().keys[kProfileList + sid];
}

class UsersFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetBackupState();
    WriteSetupFile({{"kbdmrd.dll", "d5000409, Meridale (US)"},
                    {"kbdmrdg.dll", "d5000407, Meridale (German)"},
                    {"kbdmrdf.dll", "d500040c, Meridale (French)"},
                    {"kbdmrdx.dll", ""}});
    test_double::machine().files["C:\\WINDOWS\\system32\\kbdmrd.dll"].content = "MZ";
    Account(kAnn, u"CONTOSO", u"ann");
  }
  // The lines of list.txt after the heading of the report.
  std::vector<std::string> ReportLines() {
    const std::string& list = test_double::machine().files[kFolder + "\\list.txt"].content;
    std::vector<std::string> lines;
    size_t at = list.find("\r\n\r\n" + kHeading + "\r\n");
    if (at == std::string::npos) return {"(no report)"};
    // The 6 is four characters of line ends before the heading and two after it.
    at += kHeading.size() + 6;
    for (size_t end; (end = list.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(list.substr(at, end - at));
    }
    return lines;
  }
};

#endif  // SORVALIN_TESTS_UNIT_USERS_FIXTURE_H
