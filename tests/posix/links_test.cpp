// Links below the machine root on the way to what is deleted, in the forms
// that stay inside the root: a relative link to a folder of the machine, and
// a link put in place of a folder that an earlier walk found in another case
// and remembered. None is followed, for a file as for a key.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "machine_fixture.h"
#include "platform/platform.h"
#include "platform/posix/registry.h"

namespace {

class LinkTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    WriteHostFile(Host("drive_c/windows/system32/kbda.dll"), "keep");
  }
  std::string Hive(const std::string& relative) {
    return Host("registry/HKEY_LOCAL_MACHINE/" + relative);
  }
  void Link(const char* target, const std::string& link) {
    ASSERT_EQ(symlink(target, link.c_str()), 0) << link;
  }
  void MakeKey(const std::string& key) {
    ASSERT_EQ(os::posix::SetMachineValue(key.c_str(), "Layout File", "KBDA.DLL"), os::kErrorSuccess)
        << key;
  }
};

TEST_F(LinkTest, NeverFollowsARelativeLinkToAFolderOfTheMachine) {
  Link("system32", Host("drive_c/windows/sys"));
  Link("windows", Host("drive_c/win"));
  Link(".", Host("drive_c/windows/system32/here"));
  Link("../system32", Host("drive_c/windows/system32/up"));
  for (const char* path : {
           "C:\\windows\\sys\\kbda.dll",
           "C:\\windows\\SYS\\kbda.dll",  // found by a scan
           "C:\\win\\system32\\kbda.dll",
           "C:\\Win\\System32\\kbda.dll",
           "C:\\windows\\system32\\here\\kbda.dll",
           "C:\\windows\\system32\\up\\kbda.dll",
           "C:\\windows\\system32\\Up\\kbda.dll",
       }) {
    EXPECT_NE(os::RemoveFile(path), 0) << path;
  }
  EXPECT_TRUE(Exists(Host("drive_c/windows/system32/kbda.dll")));
}

TEST_F(LinkTest, NeverFollowsARelativeLinkToAKeyOfTheMachine) {
  MakeKey("System\\CurrentControlSet\\Control\\Keyboard Layouts\\d0010409");
  Link("Keyboard Layouts", Hive("System/CurrentControlSet/Control/Layouts"));
  Link("System", Hive("Sys"));
  for (const char* key : {
           "System\\CurrentControlSet\\Control\\Layouts\\d0010409",
           "system\\currentcontrolset\\control\\layouts\\d0010409",  // found by a scan
           "Sys\\CurrentControlSet\\Control\\Keyboard Layouts\\d0010409",
           "SYS\\CurrentControlSet\\Control\\Keyboard Layouts\\d0010409",
       }) {
    EXPECT_EQ(os::DeleteMachineKey(key), os::kErrorFileNotFound) << key;
  }
  EXPECT_TRUE(
      Exists(Hive("System/CurrentControlSet/Control/Keyboard Layouts/d0010409/Layout File")));
}

// The host name a scan found for a folder is tried first by the next walk;
// a link that took the folder's place since is not followed.
TEST_F(LinkTest, NeverFollowsALinkInPlaceOfAFolderFoundBefore) {
  WriteHostFile(Host("drive_c/Layouts/kbda.dll"), "x");
  WriteHostFile(Host("drive_c/Layouts/kbdb.dll"), "keep");
  EXPECT_EQ(os::RemoveFile("C:\\layouts\\kbda.dll"), 0);
  ASSERT_EQ(rename(Host("drive_c/Layouts").c_str(), Host("drive_c/Moved").c_str()), 0);
  Link("Moved", Host("drive_c/Layouts"));
  EXPECT_NE(os::RemoveFile("C:\\layouts\\kbdb.dll"), 0);
  EXPECT_TRUE(Exists(Host("drive_c/Moved/kbdb.dll")));
}

TEST_F(LinkTest, NeverFollowsALinkInPlaceOfAKeyFoundBefore) {
  MakeKey("Software\\Meridale Layouts\\d0010409");
  MakeKey("Software\\Meridale Layouts\\d0020409");
  EXPECT_EQ(os::DeleteMachineKey("software\\meridale layouts\\d0010409"), os::kErrorSuccess);
  ASSERT_EQ(rename(Hive("Software/Meridale Layouts").c_str(), Hive("Software/Moved").c_str()), 0);
  Link("Moved", Hive("Software/Meridale Layouts"));
  EXPECT_EQ(os::DeleteMachineKey("software\\meridale layouts\\d0020409"), os::kErrorFileNotFound);
  EXPECT_TRUE(Exists(Hive("Software/Moved/d0020409/Layout File")));
}

}  // namespace
