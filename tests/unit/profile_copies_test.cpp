// The users' report on profiles whose hive is not loaded, on the scripted
// machine: each read from a copy of its NTUSER.DAT loaded under HKEY_USERS,
// the Default profile too; what cannot be copied, loaded or unloaded; the
// privileges around each load and unload; and what an ended run left.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/backup.h"
#include "backup/profile_copies.h"
#include "platform/double/machine.h"
#include "users_fixture.h"

namespace {

// 4242 is the scripted machine's process id. A run names its folder after it, and its hives too
// (sorvalin-4242-1, then sorvalin-4242-2), so the expected texts below depend on that id.
const std::string kCopies = "C:\\Sorvalin\\sorvalin-profiles-4242";
const std::string kBob = "CONTOSO\\bob (S-1-5-21-7-1002)";
// A finding read from a copy carries this longer label; lines about a profile that was not
// checked, or a copy that stays loaded, carry kBob alone.
const std::string kBobFromCopy = kBob + " (not signed in: read from a copy of their profile)";
const std::string kNewUsers = "new users (the Default profile)";
// SetUp gives the machine this text with a line break at its end, which the report has to drop.
// The other errors expected below have no text and show as a bare number, such as "(error 5)".
const std::string kInUse =
    "error 32 (The process cannot access the file because it is being used by another process.)";

test_double::Value ExpandSz(const std::u16string& name, const std::u16string& text) {
  // The data are raw bytes, so the UTF-16 terminator takes two zero bytes. They are built by
  // count, since a literal of zero characters would convert to an empty string and add nothing.
  return {name, os::kRegExpandSz, Utf16(text) + std::string(2, '\0')};
}

// The NTUSER.DAT of a profile's folder below C:\Users, a hive that holds
// no keyboard settings.
test_double::File& UserFile(const std::string& folder) {
  // The files are kept in a std::map, so the returned reference stays good while other files are
  // added. It ends when this entry is erased or the map is replaced, so take a new one after each
  // SetUp.
  test_double::File& file = test_double::machine().files["C:\\Users\\" + folder + "\\NTUSER.DAT"];
  file.content = "regf " + folder;
  file.hive = true;
  file.hiveKeys[u"Console"];
  return file;
}

// Bob, not signed in: his ProfileList entry and his NTUSER.DAT.
test_double::File& Bob() {
  Account(u"S-1-5-21-7-1002", u"CONTOSO", u"bob");
  NotSignedIn(u"S-1-5-21-7-1002");
  // The path is stored unexpanded: a run has to turn %SystemDrive% into C: to reach the file that
  // UserFile makes. One case below changes this value's type through values[0], so it has to
  // remain the key's first value.
  test_double::machine().keys[kProfileList + u"S-1-5-21-7-1002"].values.push_back(
      ExpandSz(u"ProfileImagePath", u"%SystemDrive%\\Users\\bob"));
  return UserFile("bob");
}

// The Default profile, named by ProfileList's value "Default".
test_double::File& DefaultProfile() {
  // kProfileList ends with the separator, ready for a SID to be appended. Dropping its last
  // character gives the ProfileList key itself, which holds the value "Default".
  test_double::machine().keys[kProfileList.substr(0, kProfileList.size() - 1)].values.push_back(
      ExpandSz(u"Default", u"%SystemDrive%\\Users\\Default"));
  return UserFile("Default");
}

void InFile(test_double::File& file, const std::u16string& key, test_double::Value value) {
  // The value goes into the file's own hive and not under HKEY_USERS, so a run can report it only
  // after it has loaded a copy of that file.
  file.hiveKeys[key].values.push_back(value);
}

// A hive a run left loaded from a file in its folder of copies.
void LeftLoaded(const std::string& run, const std::u16string& name) {
  // Folder, keys and loadedHives entry have to agree, as they describe one hive: the name is the
  // key's first part, and the file it was loaded from lies in the folder. While the hive is
  // loaded, that file counts as in use and cannot be removed.
  const std::string folder = "C:\\Sorvalin\\sorvalin-profiles-" + run;
  test_double::machine().AddFolder(folder);
  test_double::machine().files[folder + "\\NTUSER-1.DAT"].content = "regf";
  test_double::machine().files[folder + "\\NTUSER-1.DAT.LOG1"].content = "log";
  // This entry would be reported if a run took the hive for a user's own. The tests that leave
  // such a hive expect no line for d5000409 from it.
  test_double::machine().usersKeys[name + u"\\Keyboard Layout\\Preload"].values.push_back(
      Sz(u"1", u"d5000409"));
  test_double::machine().loadedHives[name] = folder + "\\NTUSER-1.DAT";
}

class ProfileCopiesTest : public UsersFixture {
 protected:
  void SetUp() override {
    UsersFixture::SetUp();
    // Ann's hive is loaded but holds no keyboard settings, so she adds no line to the reports
    // expected below.
    test_double::machine().usersKeys[kAnn + u"\\Console"];
    test_double::machine().errorTexts[os::kErrorSharingViolation] =
        u"The process cannot access the file because it is being used by another process.\r\n";
  }
  // Nothing of the copies stays: no key or file open, the privileges off,
  // no copy loaded, and the files are those before the run (each profile's
  // own as it was), with the backup's folder alone added.
  void ExpectNothingLeft(const std::map<std::string, test_double::File>& before, const char* form) {
    // Call this after the run, with a copy of the files taken before it; where a test makes two
    // runs, the copy comes from before the first. It expects no hive loaded at all, so it does not
    // suit a test where another process's hive has to stay.
    const test_double::Machine& m = test_double::machine();
    EXPECT_EQ(0u, test_double::KeysLeftOpen()) << form;
    EXPECT_EQ(0u, test_double::FilesLeftOpen()) << form;
    EXPECT_FALSE(m.hivePrivileges) << form;
    EXPECT_TRUE(m.loadedHives.empty()) << form;
    // loadedHives alone would not show keys left behind under a copy's name, so the names under
    // HKEY_USERS are searched too. Only a name that begins with "sorvalin-" counts, hence the
    // comparison with position 0.
    for (const auto& key : m.usersKeys) {
      EXPECT_NE(0u, key.first.find(u"sorvalin-")) << form << test_double::AnsiOf(key.first);
    }
    // Paths and contents are compared, nothing else of a file. The backup's folder is filtered
    // from the files left but not from those before, so the earlier copy must hold nothing under
    // kFolder.
    std::map<std::string, std::string> left, was;
    for (const auto& file : m.files) {
      if (file.first.find(kFolder) != 0) left[file.first] = file.second.content;
    }
    for (const auto& file : before) was[file.first] = file.second.content;
    EXPECT_EQ(was, left) << form;
  }
};

TEST_F(ProfileCopiesTest, ReadsEachProfileNotLoadedFromACopyAndLeavesNothing) {
  // The whole report is compared, line by line and in order. kNoDefault stands where no Default
  // profile was set up, kNoneNamed where no list names a layout, and kAdvice where some profile
  // could not be checked.
  const struct {
    const char* form;
    std::function<void()> setUp;
    std::vector<std::string> lines;
  } cases[] = {
      {"Preload directly",
       [] { InFile(Bob(), u"Keyboard Layout\\Preload", Sz(u"1", u"d5000409")); },
       {kBobFromCopy + ": names d5000409 in Keyboard Layout\\Preload, value \"1\"", kNoDefault}},
      {"Preload through Substitutes, with a log beside NTUSER.DAT",
       [] {
         test_double::File& bob = Bob();
         // The layout is found in two steps: Preload value "2" holds d0010407, and Substitutes has
         // a value of that name holding d5000407. The line reports the final layout and both
         // values that led to it.
         InFile(bob, u"Keyboard Layout\\Preload", Sz(u"2", u"d0010407"));
         InFile(bob, u"Keyboard Layout\\Substitutes", Sz(u"d0010407", u"d5000407"));
         test_double::machine().files["C:\\Users\\bob\\NTUSER.DAT.LOG1"].content = "log";
       },
       {kBobFromCopy + ": names d5000407 in Keyboard Layout\\Preload, value \"2\", through "
                       "Keyboard Layout\\Substitutes, value \"d0010407\"",
        kNoDefault}},
      {"the User Profile value",
       [] {
         // The layout stands in the value's name here, after the colon: 0407:d5000407 names
         // d5000407.
         InFile(Bob(), u"Control Panel\\International\\User Profile\\de-DE",
                Dword(u"0407:d5000407"));
       },
       {kBobFromCopy + ": names d5000407 in Control Panel\\International\\User Profile\\de-DE, "
                       "value \"0407:d5000407\"",
        kNoDefault}},
      {"the Default profile",
       [] {
         // Bob's copy names nothing, so he gets no line, and kNoDefault is absent because the
         // Default profile was found and read.
         InFile(DefaultProfile(), u"Keyboard Layout\\Preload", Sz(u"1", u"d500040c"));
         Bob();
       },
       {kNewUsers + ": names d500040c in Keyboard Layout\\Preload, value \"1\""}},
      {"NTUSER.DAT in use",
       [] {
         Bob();
         test_double::Fail(test_double::Service::kCopyFileWideNew, "C:\\Users\\bob\\NTUSER.DAT",
                           os::kErrorSharingViolation);
       },
       {kBob + ": not checked: not signed in, and its profile's NTUSER.DAT could not be copied (" +
            kInUse + ")",
        kNoDefault, kNoneNamed, kAdvice}},
      {"no NTUSER.DAT, in bob's folder or the Default profile's",
       [] {
         // No fault is scripted: the machine itself answers 2, file not found, for both copies. A
         // missing NTUSER.DAT leaves a profile unchecked, whereas a missing log does not.
         Bob();
         DefaultProfile();
         test_double::machine().files.erase("C:\\Users\\bob\\NTUSER.DAT");
         test_double::machine().files.erase("C:\\Users\\Default\\NTUSER.DAT");
       },
       {kBob + ": not checked: not signed in, and its profile's NTUSER.DAT could not be copied "
               "(error 2)",
        kNewUsers + ": not checked: its profile's NTUSER.DAT could not be copied (error 2)",
        kNoneNamed, kAdvice}},
      {"a log that cannot be copied",
       [] {
         // A log that exists but cannot be copied makes the whole profile unchecked, although
         // NTUSER.DAT itself could be copied. The line still speaks of NTUSER.DAT and gives the
         // log's error, 5.
         Bob();
         test_double::machine().files["C:\\Users\\bob\\NTUSER.DAT.LOG2"].content = "log";
         test_double::Fail(test_double::Service::kCopyFileWideNew,
                           "C:\\Users\\bob\\NTUSER.DAT.LOG2", os::kErrorAccessDenied);
       },
       {kBob + ": not checked: not signed in, and its profile's NTUSER.DAT could not be copied "
               "(error 5)",
        kNoDefault, kNoneNamed, kAdvice}},
      {"a file that is no hive, and a load that fails",
       [] {
         // The two loads fail differently: bob's file is refused by the machine as no hive (1009),
         // the second by the scripted fault. The fault names sorvalin-4242-2 because bob's failed
         // attempt has already used number 1.
         Bob().hive = false;
         InFile(DefaultProfile(), u"Keyboard Layout\\Preload", Sz(u"1", u"d500040c"));
         test_double::Fail(test_double::Service::kLoadUsersHive, u"sorvalin-4242-2",
                           os::kErrorAccessDenied);
       },
       {kBob + ": not checked: not signed in, and the copy of its profile could not be loaded "
               "(error 1009)",
        kNewUsers + ": not checked: the copy of its profile could not be loaded (error 5)",
        kNoneNamed, kAdvice}},
      {"the privileges refused",
       [] {
         // Only switching the privileges on fails. The report treats that as a failed load and
         // passes on its error, 1300, which has nothing to do with the process id 1300 used
         // elsewhere.
         Bob();
         test_double::Fail(test_double::Service::kSetHivePrivileges, "on",
                           os::kErrorNotAllAssigned);
       },
       {kBob + ": not checked: not signed in, and the copy of its profile could not be loaded "
               "(error 1300)",
        kNoDefault, kNoneNamed, kAdvice}},
      {"no folder for the copies",
       [] {
         // Without the folder there is nowhere to copy to, so its error, 5, is reported as the
         // error of bob's copy.
         Bob();
         test_double::Fail(test_double::Service::kMakePrivateFolder, kCopies,
                           os::kErrorAccessDenied);
       },
       {kBob + ": not checked: not signed in, and its profile's NTUSER.DAT could not be copied "
               "(error 5)",
        kNoDefault, kNoneNamed, kAdvice}},
      {"a folder named in ProfileImagePath's own words",
       [] {
         // The value is there with its text, but under a type that is no string. The run must
         // refuse it with error 13 rather than read the bytes as a path.
         Bob();
         test_double::machine().keys[kProfileList + u"S-1-5-21-7-1002"].values[0].type =
             os::kRegDword;
       },
       {kBob + ": not checked: not signed in, and its profile's folder could not be read "
               "(error 13)",
        kNoDefault, kNoneNamed, kAdvice}},
      {"another run's copy, loaded while it runs, is nobody's list",
       [] {
         // Process 1300 is still running, so its hive is neither unloaded nor read. The d5000409
         // in it yields no line, and no advice follows because no profile went unchecked.
         test_double::machine().runningProcesses.insert(1300);
         LeftLoaded("1300", u"sorvalin-1300-1");
       },
       {kNoDefault, kNoneNamed}},
  };
  for (const auto& c : cases) {
    // The fixture is set up again for each case, so that the faults, files and accounts of one
    // case do not reach the next.
    SetUp();
    c.setUp();
    const auto before = test_double::machine().files;
    const auto loadedBefore = test_double::machine().loadedHives;
    EXPECT_EQ(BACKUP_SAVED, PerformBackup()) << c.form;
    EXPECT_EQ(c.lines, ReportLines()) << c.form;
    test_double::machine().loadedHives.erase(u"sorvalin-1300-1");
    // Only the last case starts with a hive loaded. That hive rightly stays under HKEY_USERS,
    // where ExpectNothingLeft would count it as a leftover.
    if (!loadedBefore.empty()) continue;
    ExpectNothingLeft(before, c.form);
  }
}

// The backup and restore privileges are on around each load and unload
// alone, and off again; each copy is of the profile's NTUSER.DAT and the
// logs beside it, into the run's own folder, loaded under its own name.
TEST_F(ProfileCopiesTest, PrivilegesAreOnAroundEachLoadAndUnloadAlone) {
  test_double::File& bob = Bob();
  InFile(bob, u"Keyboard Layout\\Preload", Sz(u"1", u"d5000409"));
  test_double::machine().files["C:\\Users\\bob\\NTUSER.DAT.LOG1"].content = "log";
  InFile(DefaultProfile(), u"Keyboard Layout\\Preload", Sz(u"1", u"d500040c"));
  LeftLoaded("1200", u"sorvalin-1200-1");
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  const std::string copy1 = kCopies + "\\NTUSER-1.DAT", copy2 = kCopies + "\\NTUSER-2.DAT";
  // The ended run's hive goes first, before any profile is copied. Then each profile is loaded and
  // unloaded before the next is loaded, so no two copies are loaded at once, and each of the five
  // loads and unloads has its own on and off.
  const std::vector<std::string> expected = {"SetHivePrivileges(on)",
                                             "UnloadUsersHive(sorvalin-1200-1)",
                                             "SetHivePrivileges(off)",
                                             "SetHivePrivileges(on)",
                                             "LoadUsersHive(sorvalin-4242-1," + copy1 + ")",
                                             "SetHivePrivileges(off)",
                                             "SetHivePrivileges(on)",
                                             "UnloadUsersHive(sorvalin-4242-1)",
                                             "SetHivePrivileges(off)",
                                             "SetHivePrivileges(on)",
                                             "LoadUsersHive(sorvalin-4242-2," + copy2 + ")",
                                             "SetHivePrivileges(off)",
                                             "SetHivePrivileges(on)",
                                             "UnloadUsersHive(sorvalin-4242-2)",
                                             "SetHivePrivileges(off)"};
  std::vector<std::string> hiveCalls;
  const std::vector<test_double::Call>& calls = test_double::machine().calls;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string& service = calls[i].service;
    if (service != "SetHivePrivileges" && service != "LoadUsersHive" &&
        service != "UnloadUsersHive") {
      continue;
    }
    hiveCalls.push_back(calls[i].Text());
    if (service == "SetHivePrivileges") continue;
    // The neighbours are looked up in the full list of calls, not in hiveCalls: the filtered list
    // could not show another call made while the privileges are on. The assertion keeps i - 1 and
    // i + 1 inside the list.
    ASSERT_TRUE(i > 0 && i + 1 < calls.size());
    EXPECT_EQ("SetHivePrivileges(on)", calls[i - 1].Text());
    EXPECT_EQ("SetHivePrivileges(off)", calls[i + 1].Text());
  }
  EXPECT_EQ(expected, hiveCalls);
  std::vector<std::string> copies;
  // The number after each call is its answer: 0 for a copy made, 2 for a file that is not there.
  // Both logs are tried for each profile, and each keeps its suffix after the copy's name, so
  // NTUSER.DAT.LOG1 becomes NTUSER-1.DAT.LOG1.
  for (const auto& call : test_double::machine().CallsOf("CopyFileWideNew")) {
    copies.push_back(call.Text() + " " + std::to_string(call.answer));
  }
  EXPECT_EQ((std::vector<std::string>{
                "CopyFileWideNew(C:\\Users\\bob\\NTUSER.DAT," + copy1 + ") 0",
                "CopyFileWideNew(C:\\Users\\bob\\NTUSER.DAT.LOG1," + copy1 + ".LOG1) 0",
                "CopyFileWideNew(C:\\Users\\bob\\NTUSER.DAT.LOG2," + copy1 + ".LOG2) 2",
                "CopyFileWideNew(C:\\Users\\Default\\NTUSER.DAT," + copy2 + ") 0",
                "CopyFileWideNew(C:\\Users\\Default\\NTUSER.DAT.LOG1," + copy2 + ".LOG1) 2",
                "CopyFileWideNew(C:\\Users\\Default\\NTUSER.DAT.LOG2," + copy2 + ".LOG2) 2"}),
            copies);
  // Each profile's copies go once it is unloaded, before the next is made.
  int removed = -1, next = -1;
  // Both searches keep the first match, with -1 for none. The two comparisons after the loop also
  // prove that both calls were made: removed must be above -1, and next above removed.
  for (size_t i = 0; i < calls.size(); ++i) {
    if (removed < 0 && calls[i].Text() == "RemoveFileWide(" + copy1 + ")") removed = i;
    if (next < 0 && calls[i].service == "CopyFileWideNew" && calls[i].arguments[1] == copy2) {
      next = i;
    }
  }
  EXPECT_LT(-1, removed);
  EXPECT_LT(removed, next);
  int folders = 0;
  for (const auto& call : test_double::machine().CallsOf("MakePrivateFolder")) {
    // A match adds 1. Calls for other folders are passed over, so the sum shows that one folder
    // serves both profiles.
    folders += call.arguments[0] == kCopies;
  }
  EXPECT_EQ(1, folders);
}

// A copy that cannot be unloaded is said, and so are its copies, which stay;
// the next run, once this one has ended, unloads it and removes them.
TEST_F(ProfileCopiesTest, AnUnloadThatFailsIsSaidAndTheNextRunUndoesIt) {
  InFile(Bob(), u"Keyboard Layout\\Preload", Sz(u"1", u"d5000409"));
  const auto before = test_double::machine().files;
  // The fault is bound to the name sorvalin-4242-1. The second failure in the report, removing the
  // folder, needs no fault of its own: the hive still loaded keeps NTUSER-1.DAT in use.
  test_double::Fail(test_double::Service::kUnloadUsersHive, u"sorvalin-4242-1",
                    os::kErrorAccessDenied);
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  const std::string named =
      kBobFromCopy + ": names d5000409 in Keyboard Layout\\Preload, value \"1\"";
  EXPECT_EQ(
      (std::vector<std::string>{
          named,
          kBob + ": the copy of their profile stays loaded as HKEY_USERS\\sorvalin-4242-1: it "
                 "could not be unloaded (error 5); the next run of sorvalin-backup.exe "
                 "unloads it.",
          kNoDefault,
          "The copies of profiles in sorvalin-profiles-4242 could not be removed (" + kInUse +
              "): the next run of sorvalin-backup.exe removes them."}),
      ReportLines());
  EXPECT_EQ(1u, test_double::machine().loadedHives.count(u"sorvalin-4242-1"));
  EXPECT_EQ(1u, test_double::machine().files.count(kCopies + "\\NTUSER-1.DAT"));

  test_double::machine().faults.clear();
  // Process 4242 is not among the running processes, so under the new id its hive and folder count
  // as an ended run's. The new run's own copies are named after 4343.
  test_double::machine().processId = 4343;
  // The first run's backup is dropped from the machine while the folder of copies stays. erase
  // returns the entry after the one removed; advancing an erased iterator would be undefined.
  for (auto file = test_double::machine().files.begin();
       file != test_double::machine().files.end();) {
    file =
        file->first.find(kFolder) == 0 ? test_double::machine().files.erase(file) : std::next(file);
  }
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_EQ((std::vector<std::string>{
                "Unloaded HKEY_USERS\\sorvalin-4242-1, left loaded by an earlier run that has "
                "ended.",
                "Removed sorvalin-profiles-4242, left by an earlier run that has ended.", named,
                kNoDefault}),
            ReportLines());
  // The comparison is with the files from before the first run, so it covers what both runs left.
  ExpectNothingLeft(before, "the next run");
}

// What an ended run left is unloaded and removed, each with its line; what
// a running process made, and any other name, stays whole. The companion
// removes nothing outside a folder of copies.
TEST_F(ProfileCopiesTest, ClearsWhatAnEndedRunLeftAndNothingElse) {
  const std::string ended = "C:\\Sorvalin\\sorvalin-profiles-1200";
  const struct {
    const char* form;
    std::function<void()> setUp;
    std::vector<std::string> lines;
  } cases[] = {
      {"a hive and a folder",
       [] {},
       {"Unloaded HKEY_USERS\\sorvalin-1200-1, left loaded by an earlier run that has ended.",
        "Removed sorvalin-profiles-1200, left by an earlier run that has ended.", kNoDefault,
        kNoneNamed}},
      {"a hive that does not unload",
       [] {
         // The folder's removal fails as a consequence: its NTUSER-1.DAT is in use for as long as
         // the hive stays loaded.
         test_double::Fail(test_double::Service::kUnloadUsersHive, u"sorvalin-1200-1",
                           os::kErrorAccessDenied);
       },
       {"Could not unload HKEY_USERS\\sorvalin-1200-1, left loaded by an earlier run that has "
        "ended (error 5).",
        "Could not remove sorvalin-profiles-1200, left by an earlier run that has ended (" +
            kInUse + ").",
        kNoDefault, kNoneNamed}},
      {"a folder that is not removed",
       [] {
         test_double::Fail(test_double::Service::kRemoveFolderWide,
                           "C:\\Sorvalin\\sorvalin-profiles-1200", os::kErrorAccessDenied);
       },
       {"Unloaded HKEY_USERS\\sorvalin-1200-1, left loaded by an earlier run that has ended.",
        "Could not remove sorvalin-profiles-1200, left by an earlier run that has ended (error "
        "5).",
        kNoDefault, kNoneNamed}},
      {"what an earlier process of this one's id left",
       [] {
         // A leftover can bear this run's own id, since Windows uses process ids again. It has to
         // be cleared before the run makes its own folder and hives, whose names would be the
         // same. Name order fixes which folder is reported first, and all the unloads come before
         // the removals.
         LeftLoaded("4242", u"sorvalin-4242-1");
         test_double::machine().foldersInNameOrder = true;
       },
       {"Unloaded HKEY_USERS\\sorvalin-1200-1, left loaded by an earlier run that has ended.",
        "Unloaded HKEY_USERS\\sorvalin-4242-1, left loaded by an earlier run that has ended.",
        "Removed sorvalin-profiles-1200, left by an earlier run that has ended.",
        "Removed sorvalin-profiles-4242, left by an earlier run that has ended.", kNoDefault,
        kNoneNamed}},
  };
  for (const auto& c : cases) {
    SetUp();
    LeftLoaded("1200", u"sorvalin-1200-1");
    test_double::machine().runningProcesses.insert(1300);
    LeftLoaded("1300", u"sorvalin-1300-1");
    // Three near misses of a folder's name: a letter after the digits, no digits, and a second
    // group of digits. No line of the expected reports mentions them.
    for (const char* other :
         {"sorvalin-profiles-1200x", "sorvalin-profiles-", "sorvalin-profiles-12-1"}) {
      test_double::machine().AddFolder(std::string("C:\\Sorvalin\\") + other);
      test_double::machine().files[std::string("C:\\Sorvalin\\") + other + "\\NTUSER-1.DAT"];
    }
    // The case's own set-up follows the common leftovers and precedes the copy of the files, so
    // what it adds is in before as well.
    c.setUp();
    const auto before = test_double::machine().files;
    EXPECT_EQ(BACKUP_SAVED, PerformBackup()) << c.form;
    EXPECT_EQ(c.lines, ReportLines()) << c.form;
    for (const auto& file : before) {
      if (file.first.find(ended) == 0 || file.first.find(kCopies) == 0) continue;
      EXPECT_EQ(1u, test_double::machine().files.count(file.first)) << c.form << file.first;
    }
    for (const char* service : {"RemoveFileWide", "RemoveFolderWide"}) {
      for (const auto& call : test_double::machine().CallsOf(service)) {
        // kCopies is accepted beside the ended folder because the case that reuses this run's id
        // removes a folder of that name.
        EXPECT_TRUE(call.arguments[0].find(ended) == 0 || call.arguments[0].find(kCopies) == 0)
            << c.form << call.Text();
      }
    }
    // ExpectNothingLeft is not used here, since the hive and folder of the running process 1300
    // have to stay.
    EXPECT_EQ(1u, test_double::machine().loadedHives.count(u"sorvalin-1300-1")) << c.form;
    EXPECT_EQ(0u, test_double::KeysLeftOpen()) << c.form;
  }
}

// An ended run's folder of copies that is now a link (a junction) to another
// folder: nothing in it is removed, nor the link, and the line says why.
TEST_F(ProfileCopiesTest, AnEndedRunsFolderThatIsALinkIsLeftWhole) {
  const std::string ended = "C:\\Sorvalin\\sorvalin-profiles-1200";
  LeftLoaded("1200", u"sorvalin-1200-1");
  test_double::machine().files[ended].link = true;
  test_double::machine().files[ended + "\\kbdus.dll"].content = "MZ another folder's file";
  // This name has the form of a copy's, so a check of names alone would let it be removed. The run
  // has to notice the link before it removes any file by name.
  test_double::machine().files[ended + "\\NTUSER-7.DAT"].content = "regf another folder's copy";
  const auto before = test_double::machine().files;
  // The link stops only the removal: the hive is still unloaded and reported as such.
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  EXPECT_EQ((std::vector<std::string>{
                "Unloaded HKEY_USERS\\sorvalin-1200-1, left loaded by an earlier run that has "
                "ended.",
                "Could not remove sorvalin-profiles-1200, left by an earlier run that has ended "
                "(error 681).",
                kNoDefault, kNoneNamed}),
            ReportLines());
  for (const auto& file : before) {
    if (file.first.find(ended) != 0) continue;
    EXPECT_EQ(1u, test_double::machine().files.count(file.first)) << file.first;
  }
  // No file at all may be removed, which can be asked because no profile is set up here and the
  // run makes no copies of its own.
  EXPECT_TRUE(test_double::machine().CallsOf("RemoveFileWide").empty());
  for (const auto& call : test_double::machine().CallsOf("RemoveFolderWide")) {
    EXPECT_NE(0u, call.arguments[0].find(ended)) << call.Text();
  }
}

// What the companion may remove, once a run has cleared an ended run's
// folder (1200) and removed its own (4242): a folder of copies of an ended
// run directly beside the program, or a file directly in one; nothing else.
TEST_F(ProfileCopiesTest, OnlyAnEndedRunsFolderOfCopiesOrAFileInItMayBeRemoved) {
  LeftLoaded("1200", u"sorvalin-1200-1");
  test_double::machine().runningProcesses.insert(1300);
  test_double::machine().AddFolder("C:\\Sorvalin\\sorvalin-profiles-1300");
  // Bob is here so that the run makes and removes a folder of its own, sorvalin-profiles-4242,
  // which must still be refused afterwards.
  InFile(Bob(), u"Keyboard Layout\\Preload", Sz(u"1", u"d5000409"));
  EXPECT_EQ(BACKUP_SAVED, PerformBackup());
  // The form of a name is not enough: 1201 is refused though it looks like 1200, which this run
  // cleared. In a cleared folder a file must be NTUSER-, digits, .DAT and perhaps a further
  // suffix, in either case, so ntuser-12.dat.LOG1 passes and NTUSER-.DAT does not. A colon, a
  // deeper folder or a ".." is refused.
  const struct {
    const char16_t* path;
    bool allowed;
  } cases[] = {
      {u"C:\\Sorvalin\\sorvalin-profiles-1200", true},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\NTUSER-1.DAT", true},
      {u"C:\\Sorvalin\\SORVALIN-PROFILES-1200\\ntuser-12.dat.LOG1", true},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\NTUSER-1.DAT{0f1e}.TM.blf", true},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\any name.txt", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\NTUSER.DAT", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\NTUSER-.DAT", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\NTUSER-1.DA", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\NTUSER-1", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\kbdus.dll", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\NTUSER-1.DAT:stream", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\..", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\.", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\sub\\NTUSER-1.DAT", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\a:stream", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200\\..\\keep.txt", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1200x", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-01200x\\NTUSER-1.DAT", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1300", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1300\\NTUSER-1.DAT", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-4242", false},
      {u"C:\\Sorvalin\\sorvalin-profiles-1201", false},
      {u"C:\\Sorvalin\\sorvalin-backup.exe", false},
      {u"C:\\Sorvalin\\Tembrisk.inf", false},
      {u"C:\\Other\\sorvalin-profiles-1200", false},
      {u"C:\\Sorvalin\\sub\\sorvalin-profiles-1200", false},
      {u"C:\\Users\\bob\\NTUSER.DAT", false},
      {u"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.allowed, MayRemove(c.path)) << test_double::AnsiOf(c.path);
  }
}

// With nothing to save (status 3), the copies are read, and nothing of
// them stays.
TEST_F(ProfileCopiesTest, NothingStaysWhenNothingIsSaved) {
  InFile(Bob(), u"Keyboard Layout\\Preload", Sz(u"1", u"d5000409"));
  // Without this file nothing is left to back up, which gives the status for nothing found.
  test_double::machine().files.erase("C:\\WINDOWS\\system32\\kbdmrd.dll");
  const auto before = test_double::machine().files;
  EXPECT_EQ(BACKUP_NOTHING_FOUND, PerformBackup());
  // The whole output is compared and not only the report's lines, so a stray message about the
  // copies would fail the test.
  EXPECT_EQ(
      "\nChecks before sorvalin.exe runs:\nEvery check passed.\n\n" + kHeading + "\n" +
          kBobFromCopy + ": names d5000409 in Keyboard Layout\\Preload, value \"1\"\n" +
          kNoDefault +
          "\nNothing that sorvalin.exe would delete is on this machine: no backup was made.\n",
      test_double::machine().output);
  // Shows that a copy really was loaded; without it, the check that nothing stays could pass
  // because nothing had been done.
  EXPECT_FALSE(test_double::machine().CallsOf("LoadUsersHive").empty());
  ExpectNothingLeft(before, "status 3");
}

}  // namespace
