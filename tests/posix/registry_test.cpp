// Registry keys as directories: how the emulation stores them. How key paths
// are read and what deleting a key answers are in the conformance suite.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "machine_fixture.h"
#include "platform/platform.h"
#include "platform/posix/machine.h"
#include "platform/posix/registry.h"

namespace {

const char kLayouts[] = "System\\CurrentControlSet\\control\\keyboard layouts";

class RegistryTest : public MachineTest {
 protected:
  std::string Hive(const std::string& relative) {
    return Host("registry/HKEY_LOCAL_MACHINE/" + relative);
  }
  std::string Layout(const char* id) { return std::string(kLayouts) + "\\" + id; }
  std::string Create(const std::string& key) {
    char host[os::posix::kHostPathSize];
    EXPECT_EQ(os::posix::CreateMachineKey(key.c_str(), host, sizeof host), os::kErrorSuccess);
    return host;
  }
};

TEST_F(RegistryTest, StoresKeysAsDirectories) {
  EXPECT_EQ(Create("Software\\Meridale"), Hive("Software/Meridale"));
  EXPECT_EQ(os::posix::SetMachineValue("Software\\Meridale", "Layout", "a"), os::kErrorSuccess);
  struct stat info;
  ASSERT_EQ(stat(Hive("Software/Meridale/Layout").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(RegistryTest, EscapesNamesADirectoryCannotCarry) {
  const struct {
    const char* key;
    const char* host;
  } cases[] = {
      {"a/b", "a%2Fb"}, {".", "%2E"}, {"..", "%2E%2E"},           {"100%", "100%25"},
      {"...", "..."},   {".x", ".x"}, {"caf\xe9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Create(std::string("Esc\\") + c.key), Hive(std::string("Esc/") + c.host)) << c.key;
    EXPECT_EQ(os::DeleteMachineKey((std::string("Esc\\") + c.key).c_str()), os::kErrorSuccess);
  }
  EXPECT_TRUE(Exists(Hive("Esc")));
}

TEST_F(RegistryTest, NeverFollowsALinkOnTheWay) {
  // Outside the root, what the layouts key would hold behind the link.
  std::string outside = root_ + "-outside";
  MakeHostDirectory(outside + "/CurrentControlSet/Control/Keyboard Layouts/d0010409");
  WriteHostFile(outside + "/CurrentControlSet/Control/Keyboard Layouts/d0010409/Layout File", "x");
  Create("Software");
  ASSERT_EQ(symlink(outside.c_str(), Hive("System").c_str()), 0);
  EXPECT_EQ(os::DeleteMachineKey(Layout("d0010409").c_str()), os::kErrorFileNotFound);
  EXPECT_EQ(os::DeleteMachineKey("System\\CurrentControlSet"), os::kErrorFileNotFound);
  EXPECT_EQ(os::DeleteMachineKey("system"), os::kErrorAccessDenied);  // the link itself
  EXPECT_TRUE(Exists(outside + "/CurrentControlSet/Control/Keyboard Layouts/d0010409/Layout File"));
  EXPECT_TRUE(Exists(Hive("System")));
  std::string command = "rm -rf '" + outside + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(RegistryTest, KeepsAKeyWhoseDirectoryIsALink) {
  Create("Real");
  Create("Links");
  ASSERT_EQ(symlink(Hive("Real").c_str(), Hive("Links/Key").c_str()), 0);
  EXPECT_EQ(os::DeleteMachineKey("Links\\Key"), os::kErrorAccessDenied);
  EXPECT_TRUE(Exists(Hive("Links/Key")));
  EXPECT_TRUE(Exists(Hive("Real")));
}

// The entries of a host directory other than "." and "..".
std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* listing = opendir(directory.c_str())) {
    while (struct dirent* entry = readdir(listing)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(listing);
  }
  return names;
}

// A parent key moved out of the root takes no later deletion with it: each
// key is found from the hive again, below the parent now in place or nowhere,
// whatever the case of its folder's name.
TEST_F(RegistryTest, NeverDeletesBelowAKeyMovedOut) {
  std::string moved = root_ + "-moved";
  MakeHostDirectory(moved);
  std::string control = Hive("System/CurrentControlSet/Control");
  WriteHostFile(control + "/Keyboard Layouts/d0010409/Layout File", "a");
  WriteHostFile(control + "/Keyboard Layouts/d0020409/Layout File", "b");
  EXPECT_EQ(os::DeleteMachineKey(Layout("d0010409").c_str()), os::kErrorSuccess);
  ASSERT_EQ(rename((control + "/Keyboard Layouts").c_str(), (moved + "/layouts").c_str()), 0);
  MakeHostDirectory(control + "/KEYBOARD LAYOUTS");
  EXPECT_EQ(os::DeleteMachineKey(Layout("d0020409").c_str()), os::kErrorFileNotFound);
  WriteHostFile(control + "/KEYBOARD LAYOUTS/d0020409/Layout File", "c");
  EXPECT_EQ(os::DeleteMachineKey(Layout("d0020409").c_str()), os::kErrorSuccess);
  EXPECT_EQ(Entries(control + "/KEYBOARD LAYOUTS"), std::set<std::string>{});
  EXPECT_TRUE(Exists(moved + "/layouts/d0020409/Layout File"));
  EXPECT_EQ(std::system(("rm -rf '" + moved + "'").c_str()), 0);
}

class AllOrNothingTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ASSERT_EQ(os::posix::SetMachineValue(Layout("d0010409").c_str(), "Layout File", "a"), 0);
    ASSERT_EQ(os::posix::SetMachineValue(Layout("d0010409").c_str(), "Layout Text", "b"), 0);
    layouts_ = Hive("System/CurrentControlSet/control/keyboard layouts");
    key_ = layouts_ + "/d0010409";
  }
  int DeleteUnprivileged(const std::string& key) {
    return RunUnprivileged([&] { return static_cast<int>(os::DeleteMachineKey(key.c_str())); });
  }
  std::string layouts_, key_;
};

TEST_F(AllOrNothingTest, KeepsEveryValueWhenTheParentCannotBeWritten) {
  ASSERT_EQ(chmod(layouts_.c_str(), 0555), 0);
  EXPECT_EQ(DeleteUnprivileged(Layout("d0010409")), os::kErrorAccessDenied);
  EXPECT_EQ(Entries(key_), (std::set<std::string>{"Layout File", "Layout Text"}));
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{"d0010409"});
}

TEST_F(AllOrNothingTest, PutsTheKeyBackWhenItsValuesCannotBeRemoved) {
  ASSERT_EQ(chmod(key_.c_str(), 0555), 0);
  EXPECT_EQ(DeleteUnprivileged(Layout("d0010409")), os::kErrorAccessDenied);
  EXPECT_EQ(Entries(key_), (std::set<std::string>{"Layout File", "Layout Text"}));
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{"d0010409"});
}

TEST_F(AllOrNothingTest, DeletesWhenTheParentCanBeWritten) {
  EXPECT_EQ(DeleteUnprivileged(Layout("d0010409")), os::kErrorSuccess);
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{});
}

// An empty folder left under the name the key is moved aside under.
TEST_F(AllOrNothingTest, ClearsWhatAnInterruptedDeletionLeft) {
  struct stat info;
  ASSERT_EQ(stat(key_.c_str(), &info), 0);
  char aside[64];
  std::snprintf(aside, sizeof aside, "/%%%%deleted-%llx",
                static_cast<unsigned long long>(info.st_ino));
  MakeHostDirectory(layouts_ + aside);
  EXPECT_EQ(os::DeleteMachineKey(Layout("d0010409").c_str()), os::kErrorSuccess);
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{});
}

// Folders of other keys left aside, values and all, block no later key.
TEST_F(AllOrNothingTest, DeletesBesideKeysLeftAsideWithValues) {
  WriteHostFile(layouts_ + "/%%deleted/Layout File", "x");
  WriteHostFile(layouts_ + "/%%deleted-1/Layout File", "x");
  EXPECT_EQ(os::DeleteMachineKey(Layout("d0010409").c_str()), os::kErrorSuccess);
  EXPECT_EQ(Entries(layouts_), (std::set<std::string>{"%%deleted", "%%deleted-1"}));
  EXPECT_EQ(Entries(layouts_ + "/%%deleted"), std::set<std::string>{"Layout File"});
}

// Two runs deleting keys of one parent at once: each key goes whole, and
// none is ever put back under another's name.
TEST_F(AllOrNothingTest, TwoRunsInOneParentTakeOnlyTheirOwnKeys) {
  constexpr int kKeys = 300;
  for (int i = 0; i < kKeys; ++i) {
    for (const char* run : {"a", "b"}) {
      std::string key = Layout((run + std::to_string(i)).c_str());
      ASSERT_EQ(os::posix::SetMachineValue(key.c_str(), "Layout File", run), 0);
    }
  }
  auto delete_all = [&](const char* run) {
    int failed = 0;
    for (int i = 0; i < kKeys; ++i) {
      std::string key = Layout((run + std::to_string(i)).c_str());
      if (os::DeleteMachineKey(key.c_str()) != os::kErrorSuccess) ++failed;
    }
    return failed;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(delete_all("b") == 0 ? 0 : 1);
  EXPECT_EQ(delete_all("a"), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Entries(layouts_), (std::set<std::string>{"d0010409"}));
}

TEST_F(AllOrNothingTest, DeletesAKeyOfManyValues) {
  // More values than one read of the directory lists.
  for (int i = 0; i < 300; ++i) {
    std::string name = "Value with a long name, number " + std::to_string(i);
    ASSERT_EQ(os::posix::SetMachineValue(Layout("d0010409").c_str(), name.c_str(), "x"), 0);
  }
  EXPECT_EQ(os::DeleteMachineKey(Layout("d0010409").c_str()), os::kErrorSuccess);
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{});
}

TEST_F(RegistryTest, NoHiveMeansNoKey) {
  EXPECT_EQ(os::DeleteMachineKey(Layout("0000041d").c_str()), os::kErrorFileNotFound);
}

}  // namespace
