// The report of sorvalin-backup on users' language lists, on the scripted
// machine: the exact lines for each form of a list that names a layout, for
// what cannot be checked, and for users who are not signed in.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup.h"
#include "backup/backup_files.h"
#include "backup/names.h"
#include "backup/older.h"
#include "backup/plan.h"
#include "backup_state.h"
#include "platform/double/machine.h"
#include "setup_file/setup_file.h"

namespace {

// Runs PerformBackup on the scripted machine and compares its report, line by line, with the exact
// text expected. A test fills users' hives and ProfileList through the small helpers, runs the
// backup, then reads list.txt through ReportLines or the console from machine().output. All of
// them work on one shared machine, so SetUp has to come between two backups within a test. One
// test goes through the forms of an entry in a table; the others check order, status, closed keys
// and the single reading.
const std::string kHeading =
    "Users whose language list still names a layout that sorvalin.exe removes:";
const std::string kNoneNamed = "No user's list that was checked names one of these layouts.";
const std::string kAdvice = "For each user not checked, README.txt says what to do after the run.";
const std::u16string kAnn = u"S-1-5-21-7-1001";
const std::string kAnnShown = "CONTOSO\\ann (S-1-5-21-7-1001)";
const std::u16string kProfileList =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";

// The two zero bytes are the UTF-16 terminator that a registry string is normally stored with.
test_double::Value Sz(const std::u16string& name, const std::u16string& text) {
  return {name, os::kRegSz, Utf16(text) + std::string(2, '\0')};
}

test_double::Value Dword(const std::u16string& name) {
  return {name, os::kRegDword, std::string("\x01\x00\x00\x00", 4)};
}

// The key comes into being with its first value. Further values are appended in the order of the
// calls, and a name given twice is stored twice.
void AddValue(const std::u16string& hive, const std::u16string& key, test_double::Value value) {
  test_double::machine().usersKeys[hive + u"\\" + key].values.push_back(std::move(value));
}

void Preload(const std::u16string& hive, const std::u16string& name, const std::u16string& data) {
  AddValue(hive, u"Keyboard Layout\\Preload", Sz(name, data));
}

// The name is the identifier that Preload holds, the data the layout it stands for: with Preload
// "2" = d0010407 and d0010407 = d5000407 here, the report names d5000407.
void Substitute(const std::u16string& hive, const std::u16string& name,
                const std::u16string& data) {
  AddValue(hive, u"Keyboard Layout\\Substitutes", Sz(name, data));
}

// The layout stands in the value's name, after the language identifier and a colon, as in
// 0407:d5000407. The data is a fixed 1 that no expected line shows.
void Profile(const std::u16string& hive, const std::u16string& language,
             const std::u16string& name) {
  AddValue(hive, u"Control Panel\\International\\User Profile\\" + language, Dword(name));
}

// A hive loaded under HKEY_USERS that holds no keyboard settings.
void Hive(const std::u16string& hive) { test_double::machine().usersKeys[hive + u"\\Console"]; }

void Account(const std::u16string& sid, const std::u16string& domain, const std::u16string& name) {
  test_double::machine().accounts[sid] = {domain, name};
}

// Only enters the profile in ProfileList. If the same SID also has a hive in usersKeys, the user
// counts as signed in and the report has no "not checked" line for it.
void NotSignedIn(const std::u16string& sid) {
  test_double::machine().keys[kProfileList.substr(0, kProfileList.size() - 1)];
  test_double::machine().keys[kProfileList + sid];
}

class UsersTest : public ::testing::Test {
 protected:
  // Only kbdmrd.dll is put on disk, which is enough for BACKUP_SAVED. The lists are still checked
  // for d5000407 and d500040c, whose DLLs are absent. Tests call this again to start over in
  // mid-test.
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
    // A missing report gives a line that no test expects, so it cannot be mistaken for a report
    // without lines.
    if (at == std::string::npos) return {"(no report)"};
    at += kHeading.size() + 6;
    // Reads on to the end of list.txt, so anything written after the report would show up as
    // surplus lines. Text after the last line end is dropped.
    for (size_t end; (end = list.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(list.substr(at, end - at));
    }
    return lines;
  }
};

TEST_F(UsersTest, NamesEachUserWhoseListNamesALayoutWithTheValueThatNamesIt) {
  const struct {
    const char* form;
    std::function<void()> setUp;
    std::vector<std::string> lines;
  } cases[] = {
      {"Preload directly",
       [] { Preload(kAnn, u"1", u"d5000409"); },
       {kAnnShown + ": names d5000409 in Keyboard Layout\\Preload, value \"1\""}},
      {"Preload through Substitutes",
       [] {
         Preload(kAnn, u"2", u"d0010407");
         Substitute(kAnn, u"d0010407", u"d5000407");
       },
       {kAnnShown + ": names d5000407 in Keyboard Layout\\Preload, value \"2\", through "
                    "Keyboard Layout\\Substitutes, value \"d0010407\""}},
      {"the User Profile value",
       [] { Profile(kAnn, u"de-DE", u"0407:d5000407"); },
       {kAnnShown + ": names d5000407 in Control Panel\\International\\User Profile\\de-DE, "
                    "value \"0407:d5000407\""}},
      {"identifiers in another case",
       [] {
         // Identifiers match in either case and are reported in lower case, but the value names
         // keep the case they were found in: the Substitutes value is shown as D0010407, as
         // Preload spells it, though it is stored as d0010407.
         Preload(kAnn, u"1", u"D500040C");
         Preload(kAnn, u"2", u"D0010407");
         Substitute(kAnn, u"d0010407", u"D5000407");
         Profile(kAnn, u"en-US", u"0409:D5000409");
       },
       {kAnnShown + ": names d500040c in Keyboard Layout\\Preload, value \"1\"",
        kAnnShown + ": names d5000407 in Keyboard Layout\\Preload, value \"2\", through "
                    "Keyboard Layout\\Substitutes, value \"D0010407\"",
        kAnnShown + ": names d5000409 in Control Panel\\International\\User Profile\\en-US, "
                    "value \"0409:D5000409\""}},
      {"text that is not the identifier as a whole",
       [] {
         // Each entry misses by one detail: a trailing space, a prefix, a cut identifier, and
         // d0010407, for which Substitutes has no value, as its only one is for d0010409. The
         // number in Preload has the identifier as its name, not as its data. The User Profile
         // names lack the language, have a letter too many, or lack the colon.
         Preload(kAnn, u"1", u"d5000409 ");
         Preload(kAnn, u"2", u"0xd5000409");
         Preload(kAnn, u"3", u"d50004");
         Preload(kAnn, u"4", u"d0010407");
         Substitute(kAnn, u"d0010409", u"d5000409");
         AddValue(kAnn, u"Keyboard Layout\\Preload", Dword(u"d5000409"));
         Profile(kAnn, u"en-US", u":d5000409");
         Profile(kAnn, u"en-US", u"0409:d5000409x");
         Profile(kAnn, u"en-US", u"d5000409");
       },
       {kNoneNamed}},
      {"a hive that cannot be read",
       [] {
         // This value would be reported if the key could be opened, so the expected lines also
         // prove that nothing is named from a key that failed.
         Preload(kAnn, u"1", u"d5000409");
         test_double::machine().usersKeys[kAnn + u"\\Keyboard Layout\\Preload"];
         test_double::Fail(test_double::Service::kOpenKey, kAnn + u"\\Keyboard Layout\\Preload",
                           os::kErrorAccessDenied);
         // The key has to exist for its failure to count as such. The two failures are
         // independent: the second key is still tried after the first one failed, and each gets
         // its own line.
         test_double::machine().usersKeys[kAnn + u"\\Control Panel\\International\\User Profile"];
         test_double::Fail(test_double::Service::kOpenKey,
                           kAnn + u"\\Control Panel\\International\\User Profile",
                           os::kErrorKeyDeleted);
         // Only error 5 gets a text, whose line end the report drops; error 1018 has none and
         // appears as the bare number.
         test_double::machine().errorTexts[os::kErrorAccessDenied] = u"Access is denied.\r\n";
       },
       {kAnnShown + ": could not be checked: Keyboard Layout\\Preload could not be opened "
                    "(error 5 (Access is denied.))",
        kAnnShown + ": could not be checked: Control Panel\\International\\User Profile could "
                    "not be opened (error 1018)",
        kNoneNamed, kAdvice}},
      {"a SID with no account",
       [] { Preload(u"S-1-5-21-7-1009", u"1", u"d5000409"); },
       {"S-1-5-21-7-1009: names d5000409 in Keyboard Layout\\Preload, value \"1\""}},
      {"the sign-in screen's hive and a classes hive",
       [] {
         // The hive .DEFAULT is reported under its own name. A hive ending in _Classes is passed
         // over in either case of the suffix, even with a Preload that names a layout.
         Preload(u".DEFAULT", u"1", u"d500040c");
         Preload(kAnn + u"_Classes", u"1", u"d5000409");
         Preload(kAnn + u"_CLASSES", u"1", u"d5000409");
       },
       {".DEFAULT: names d500040c in Keyboard Layout\\Preload, value \"1\""}},
      {"profiles that are not loaded",
       [] {
         // Ann has both a loaded hive and a profile, so she counts as checked and gets no line of
         // her own. That is also why kNoneNamed is expected here. The user without an account is
         // listed by SID alone.
         Hive(kAnn);
         NotSignedIn(kAnn);
         NotSignedIn(u"S-1-5-21-7-1002");
         NotSignedIn(u"S-1-5-21-7-1003");
         Account(u"S-1-5-21-7-1002", u"CONTOSO", u"bob");
       },
       {kNoneNamed, "CONTOSO\\bob (S-1-5-21-7-1002): not checked: not signed in",
        "S-1-5-21-7-1003: not checked: not signed in", kAdvice}},
      {"no user at all", [] {}, {"No user's list was checked: HKEY_USERS holds no user's hive."}},
      {"HKEY_USERS and ProfileList unreadable",
       [] {
         // The empty name stands for HKEY_USERS itself. Neither failure stops the other listing,
         // and kNoneNamed must not appear, because no list was checked.
         test_double::machine().usersKeys[u""];
         test_double::Fail(test_double::Service::kOpenKey, u"", os::kErrorAccessDenied);
         test_double::machine().keys[kProfileList.substr(0, kProfileList.size() - 1)];
         test_double::Fail(test_double::Service::kOpenKey,
                           kProfileList.substr(0, kProfileList.size() - 1), os::kErrorAccessDenied);
       },
       {"Users' lists could not be checked: HKEY_USERS could not be read (error 5)",
        "Users not signed in could not be listed: HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\"
        "Windows NT\\CurrentVersion\\ProfileList could not be read (error 5)",
        kAdvice}},
      {"names outside the code page",
       [] {
         // U+0416 has no place in the code page and is written as its number, while U+00E9 becomes
         // the byte E9. The line feed is written as a number too, which keeps the entry on one
         // line.
         Account(u"S-1-5-21-7-1004", u"CONTOSO", u"\u0416\u00e9nia");
         Preload(u"S-1-5-21-7-1004", u"\u0416\n", u"d5000409");
       },
       {"CONTOSO\\<U+0416>\xe9nia (S-1-5-21-7-1004): names d5000409 in Keyboard "
        "Layout\\Preload, value \"<U+0416><U+000A>\""}},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left behind; otherwise its hives and failures would add lines
    // to this one.
    SetUp();
    c.setUp();
    // An unreadable list is expected to leave the status at BACKUP_SAVED, as in the cases with
    // failures above.
    EXPECT_EQ(BACKUP_SAVED, PerformBackup()) << c.form;
    EXPECT_EQ(c.lines, ReportLines()) << c.form;
  }
}

// Each user once for each layout, hive after hive, each hive's Preload
// before its User Profile; the console shows the same lines before the
// folder's name.
TEST_F(UsersTest, ListsEveryUserOfEveryLayoutOnTheConsoleToo) {
  // These calls follow the order of the expected lines: .DEFAULT, ann, the SID without an account,
  // then the profile that is not signed in. As layouts are named, kNoneNamed is absent; the advice
  // comes last because one user was not checked.
  Preload(u".DEFAULT", u"1", u"d500040c");
  Preload(kAnn, u"1", u"d5000409");
  Preload(kAnn, u"2", u"D5000407");
  Profile(kAnn, u"de-DE", u"0407:D5000407");
  Profile(kAnn, u"fr-FR", u"040c:D500040C");
  Preload(u"S-1-5-21-7-1009", u"1", u"d5000409");
  NotSignedIn(u"S-1-5-21-7-1003");
  const std::vector<std::string> lines = {
      ".DEFAULT: names d500040c in Keyboard Layout\\Preload, value \"1\"",
      kAnnShown + ": names d5000409 in Keyboard Layout\\Preload, value \"1\"",
      kAnnShown + ": names d5000407 in Keyboard Layout\\Preload, value \"2\"",
      kAnnShown +
          ": names d5000407 in Control Panel\\International\\User Profile\\de-DE, value "
          "\"0407:D5000407\"",
      kAnnShown +
          ": names d500040c in Control Panel\\International\\User Profile\\fr-FR, value "
          "\"040c:D500040C\"",
      "S-1-5-21-7-1009: names d5000409 in Keyboard Layout\\Preload, value \"1\"",
      "S-1-5-21-7-1003: not checked: not signed in",
      kAdvice};
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_EQ(lines, ReportLines());
  // The console ends its lines with a line feed alone, unlike list.txt. Only the tail of the
  // output is compared, as other text may come before the report.
  std::string console = "\n" + kHeading + "\n";
  for (const std::string& line : lines) console += line + "\n";
  console += "Saved in " + kFolder + "\nStatus 0: everything found was saved.\n";
  const std::string& output = test_double::machine().output;
  // Must stop the test when the output is too short: the subtraction below would wrap around and
  // substr would throw.
  ASSERT_GE(output.size(), console.size());
  EXPECT_EQ(console, output.substr(output.size() - console.size()));
}

// A layout still in use is no failure of the backup, and a failure to save
// is not hidden by the report. With nothing to save, the report is on the
// console alone, before its last line.
TEST_F(UsersTest, TheStatusDoesNotDependOnTheReport) {
  Preload(kAnn, u"1", u"d5000409");
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  SetUp();
  Preload(kAnn, u"1", u"d5000409");
  // Takes kbdmrd.dll off the disk, so there is nothing to save, while ann's hive stays as it is.
  test_double::machine().files.clear();
  EXPECT_EQ(BACKUP_NOTHING_FOUND, PerformBackup());
  // No file is created, so there is no list.txt to read and the whole console output is compared
  // instead.
  EXPECT_TRUE(test_double::machine().CallsOf("CreateNewFile").empty());
  EXPECT_EQ("\nChecks before sorvalin.exe runs:\nEvery check passed.\n\n" + kHeading + "\n" +
                kAnnShown +
                ": names d5000409 in Keyboard Layout\\Preload, value \"1\"\n"
                "Nothing that sorvalin.exe would delete is on this machine: no backup was made.\n",
            test_double::machine().output);
  SetUp();
  Preload(kAnn, u"1", u"d5000409");
  // The one file to save cannot be copied. The status changes, yet list.txt is still written with
  // ann's line.
  test_double::Fail(test_double::Service::kCopyFileNew, "C:\\WINDOWS\\system32\\kbdmrd.dll",
                    os::kErrorAccessDenied);
  EXPECT_EQ(BACKUP_NOT_ALL_SAVED, PerformBackup());
  EXPECT_EQ((std::vector<std::string>{kAnnShown +
                                      ": names d5000409 in Keyboard Layout\\Preload, value \"1\""}),
            ReportLines());
}

// Every key the report opens is closed again.
TEST_F(UsersTest, ClosesEveryKeyItOpens) {
  // Leads the report through all its keys: Preload, Substitutes, User Profile and ProfileList.
  Preload(kAnn, u"1", u"d0010409");
  Substitute(kAnn, u"d0010409", u"d5000409");
  Profile(kAnn, u"en-US", u"0409:d5000409");
  NotSignedIn(kAnn);
  NotSignedIn(u"S-1-5-21-7-1003");
  // A classes hive alone does not make its user signed in, so this SID is still expected as not
  // checked.
  test_double::machine().usersKeys[u"S-1-5-21-7-1003_Classes\\Keyboard Layout\\Preload"];
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  // The four lines are ann's Preload entry through Substitutes, her User Profile entry, the user
  // not signed in, and the advice.
  EXPECT_EQ(4u, ReportLines().size());
  EXPECT_EQ(0u, test_double::KeysLeftOpen());
}

// The report is read once: list.txt and the console show the same lines,
// even when a user's list changes while the backup runs.
TEST_F(UsersTest, TheReportIsReadOnceForListTxtAndTheConsole) {
  Preload(kAnn, u"1", u"d5000409");
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  int rootOpens = 0;
  // Opening the root of HKEY_USERS, the call with an empty name, marks one reading of the report.
  // A second reading for the console would make the count 2.
  for (const auto& call : test_double::machine().CallsOf("OpenUsersKeyToRead")) {
    rootOpens += call.arguments == std::vector<std::string>{""};
  }
  EXPECT_EQ(1, rootOpens);
  std::string fromFile;
  for (const std::string& line : ReportLines()) fromFile += line + "\n";
  const std::string& output = test_double::machine().output;
  const size_t at = output.find(kHeading + "\n");
  ASSERT_NE(std::string::npos, at);
  // The comparison starts just past the heading and its line feed, and covers as many characters
  // as the file's lines have.
  EXPECT_EQ(0u, output.compare(at + kHeading.size() + 1, fromFile.size(), fromFile)) << output;
  // Without this check an empty report in list.txt would pass, since comparing zero characters
  // succeeds.
  EXPECT_NE(std::string::npos, fromFile.find(kAnnShown + ": names d5000409")) << fromFile;
}

}  // namespace
