// The test double itself: one machine that both programs' services find
// files and keys in by one name rule, and faults counted call by call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backup_platform.h"
#include "platform/double/machine.h"
#include "platform/platform.h"
#include "platform/profile_copies_platform.h"

namespace {

const std::string kFile = "C:\\WINDOWS\\system32\\KbdA.dll";

class DoubleTest : public ::testing::Test {
 protected:
  void SetUp() override { test_double::Reset(); }
};

// A file made under one spelling is found, and deleted, under any case, by
// the uninstaller's services and the companion's alike; so is a key, which
// goes with the keys below it.
TEST_F(DoubleTest, BothProgramsSeeOneMachineUnderOneNameRule) {
  test_double::machine().files[kFile].content = "MZ";
  EXPECT_EQ(os::kPathFile, os::GetPathKind("c:\\windows\\SYSTEM32\\kbda.dll"));
  EXPECT_EQ(0, os::RemoveFile("C:\\WINDOWS\\SYSTEM32\\KBDA.DLL"));
  EXPECT_EQ(os::kPathMissing, os::GetPathKind(kFile.c_str()));
  EXPECT_NE(0, os::RemoveFile(kFile.c_str()));
  // Each call is recorded with its arguments and its answer.
  const auto removes = test_double::machine().CallsOf("RemoveFile");
  ASSERT_EQ(2u, removes.size());
  EXPECT_EQ(std::vector<std::string>{"C:\\WINDOWS\\SYSTEM32\\KBDA.DLL"}, removes[0].arguments);
  EXPECT_EQ(0, removes[0].answer);
  EXPECT_EQ(std::vector<std::string>{kFile}, removes[1].arguments);
  EXPECT_EQ(-1, removes[1].answer);

  test_double::machine().keys[u"System\\Layouts\\d5000409\\Sub"];
  os::KeyHandle key = nullptr;
  EXPECT_EQ(os::kErrorSuccess, os::OpenMachineKeyToRead(u"SYSTEM\\layouts\\D5000409", &key));
  os::CloseKey(key);
  EXPECT_EQ(os::kErrorSuccess, os::DeleteMachineKey("system\\LAYOUTS\\d5000409"));
  EXPECT_TRUE(test_double::machine().keys.empty());
  EXPECT_EQ(os::kErrorFileNotFound, os::DeleteMachineKey("System\\Layouts\\d5000409"));
}

// A fault counts the calls on its entry (in any case), never those on
// another: the nth fails, or every one from the nth on.
TEST_F(DoubleTest, AFaultFailsTheNthCallOfItsEntryOnceOrFromThenOn) {
  struct Case {
    int nth;
    bool lasting;
    std::vector<int> kinds;  // what the four calls on the entry answer
  };
  const int kU = os::kPathUnknown;
  const int kF = os::kPathFile;
  const std::vector<Case> cases = {
      {1, true, {kU, kU, kU, kU}},
      {1, false, {kU, kF, kF, kF}},
      {3, false, {kF, kF, kU, kF}},
      {3, true, {kF, kF, kU, kU}},
  };
  for (const Case& c : cases) {
    SetUp();
    test_double::machine().files[kFile];
    test_double::machine().files["C:\\other.dll"];
    test_double::Fault& fault =
        test_double::Fail(test_double::Service::kGetPathKind, kFile, os::kErrorAccessDenied);
    fault.nth = c.nth;
    fault.lasting = c.lasting;
    std::vector<int> kinds;
    for (const char* path :
         {"C:\\WINDOWS\\system32\\KbdA.dll", "c:\\windows\\system32\\kbda.dll",
          "C:\\WINDOWS\\SYSTEM32\\KBDA.DLL", "C:\\WINDOWS\\system32\\KbdA.dll"}) {
      EXPECT_EQ(kF, os::GetPathKind("C:\\other.dll")) << c.nth << c.lasting;
      kinds.push_back(os::GetPathKind(path));
    }
    EXPECT_EQ(c.kinds, kinds) << c.nth << c.lasting;
  }
}

// A fault on every call of a service needs no entry, and answers its code;
// the invalid-name code makes a name that no file can have.
TEST_F(DoubleTest, AFaultWithoutAnEntryFailsEveryCallWithItsCode) {
  test_double::machine().AddFolder("C:\\Sorvalin\\sorvalin-backup-1");
  test_double::Fail(test_double::Service::kForEachFolder, os::kErrorPathNotFound);
  int found = 0;
  EXPECT_EQ(os::kErrorPathNotFound,
            os::ForEachFolder(
                "C:\\Sorvalin\\sorvalin-backup-*",
                [](const char*, void* count) { ++*static_cast<int*>(count); }, &found));
  EXPECT_EQ(0, found);
  test_double::Fail(test_double::Service::kGetPathKind, "C:\\a\xA0", os::kErrorInvalidName);
  EXPECT_EQ(os::kPathNoSuchName, os::GetPathKind("C:\\a\xA0"));
}

// A hive file of the machine loads under HKEY_USERS with the privileges
// on, and holds its file and logs in use until it is unloaded; a hive with
// a key open does not unload. A file that is no hive does not load.
TEST_F(DoubleTest, AHiveFileLoadsAndHoldsItsFileUntilItIsUnloaded) {
  test_double::File& file = test_double::machine().files["C:\\copies\\1.DAT"];
  file.hive = true;
  file.hiveKeys[u"Keyboard Layout\\Preload"].values.push_back({u"1", os::kRegSz, "x"});
  test_double::machine().files["C:\\copies\\1.DAT.LOG1"];
  test_double::machine().files["C:\\copies\\2.DAT"];
  EXPECT_EQ(os::kErrorPrivilegeNotHeld, os::LoadUsersHive(u"copy", u"C:\\copies\\1.DAT"));
  ASSERT_EQ(os::kErrorSuccess, os::SetHivePrivileges(true));
  EXPECT_EQ(os::kErrorBadDb, os::LoadUsersHive(u"other", u"C:\\copies\\2.DAT"));
  ASSERT_EQ(os::kErrorSuccess, os::LoadUsersHive(u"copy", u"C:\\copies\\1.DAT"));
  os::KeyHandle key = nullptr;
  ASSERT_EQ(os::kErrorSuccess, os::OpenUsersKeyToRead(u"COPY\\keyboard layout\\preload", &key));
  EXPECT_EQ(os::kErrorSharingViolation, os::RemoveFileWide(u"C:\\copies\\1.DAT"));
  EXPECT_EQ(os::kErrorSharingViolation, os::RemoveFileWide(u"C:\\copies\\1.DAT.LOG1"));
  EXPECT_EQ(os::kErrorAccessDenied, os::UnloadUsersHive(u"copy"));
  os::CloseKey(key);
  EXPECT_EQ(os::kErrorSuccess, os::UnloadUsersHive(u"copy"));
  EXPECT_NE(os::kErrorSuccess, os::OpenUsersKeyToRead(u"copy", &key));
  EXPECT_EQ(os::kErrorSuccess, os::RemoveFileWide(u"C:\\copies\\1.DAT"));
  EXPECT_EQ(os::kErrorDirectory, os::RemoveFolderWide(u"C:\\copies\\2.DAT"));
  EXPECT_EQ(os::kErrorFileNotFound, os::UnloadUsersHive(u"copy"));
  ASSERT_EQ(os::kErrorSuccess, os::SetHivePrivileges(false));
  EXPECT_EQ(os::kErrorPrivilegeNotHeld, os::UnloadUsersHive(u"copy"));
}

// A file's version resource is read under the same name rule, text by text;
// one without a resource, a text it does not hold and a file not there each
// answer as Windows does. The 32-bit folder is there unless set to none.
TEST_F(DoubleTest, VersionResourcesAndThe32BitFolderAnswerAsWindows) {
  test_double::File& file = test_double::machine().files[kFile];
  file.versionResource = true;
  file.versionTexts[u"CompanyName"] = u"Meridale";
  char16_t text[16];
  unsigned length = 0;
  EXPECT_EQ(os::kErrorSuccess, os::ReadVersionText(u"c:\\windows\\SYSTEM32\\kbda.dll",
                                                   u"CompanyName", text, 16, &length));
  EXPECT_EQ(u"Meridale", std::u16string(text, length));
  EXPECT_EQ(os::kErrorMoreData, os::ReadVersionText(u"C:\\WINDOWS\\system32\\KbdA.dll",
                                                    u"CompanyName", text, 8, &length));
  EXPECT_EQ(os::kErrorResourceNameNotFound, os::ReadVersionText(u"C:\\WINDOWS\\system32\\KbdA.dll",
                                                                u"ProductName", text, 16, &length));
  file.versionResource = false;
  EXPECT_EQ(os::kErrorResourceTypeNotFound, os::ReadVersionText(u"C:\\WINDOWS\\system32\\KbdA.dll",
                                                                u"CompanyName", text, 16, &length));
  EXPECT_EQ(os::kErrorFileNotFound, os::ReadVersionText(u"C:\\WINDOWS\\system32\\kbdb.dll",
                                                        u"CompanyName", text, 16, &length));

  char16_t folder[32];
  ASSERT_EQ(os::kErrorSuccess, os::GetWow64DirectoryPath(folder, 32, &length));
  EXPECT_EQ(u"C:\\WINDOWS\\SysWOW64", std::u16string(folder, length));
  EXPECT_EQ(os::kErrorInsufficientBuffer, os::GetWow64DirectoryPath(folder, 19, &length));
  test_double::machine().wow64Directory = "";
  EXPECT_EQ(os::kErrorCallNotImplemented, os::GetWow64DirectoryPath(folder, 32, &length));
}

}  // namespace
