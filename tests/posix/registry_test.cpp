// Registry keys as directories: how the emulation stores them. How key paths
// are read and what deleting a key answers are in the conformance suite.
#include <sys/stat.h>
#include <unistd.h>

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

TEST_F(RegistryTest, KeepsAKeyWhoseDirectoryIsALink) {
  Create("Real");
  Create("Links");
  ASSERT_EQ(symlink(Hive("Real").c_str(), Hive("Links/Key").c_str()), 0);
  EXPECT_EQ(os::DeleteMachineKey("Links\\Key"), os::kErrorAccessDenied);
  EXPECT_TRUE(Exists(Hive("Links/Key")));
  EXPECT_TRUE(Exists(Hive("Real")));
}

TEST_F(RegistryTest, NoHiveMeansNoKey) {
  EXPECT_EQ(os::DeleteMachineKey(Layout("0000041d").c_str()), os::kErrorFileNotFound);
}

}  // namespace
