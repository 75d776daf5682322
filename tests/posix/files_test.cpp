// Windows paths on the host and file deletion. The behaviours below were
// checked against Wine 8 (DeleteFileA on a Z: prefix drive).
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "machine_fixture.h"
#include "platform/platform.h"
#include "platform/posix/machine.h"
#include "platform/posix/paths.h"

namespace {

using os::posix::kPathDevice;
using os::posix::kPathFound;
using os::posix::kPathInvalid;
using os::posix::kPathMissing;
using os::posix::kPathNoDirectory;

std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

class PathTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    WriteHostFile(Host("drive_c/windows/system32/KBDA.DLL"), "x");
    WriteHostFile(Host("work/Tembrisk.inf"), "x");
    WriteHostFile(Host("work/Sub/file.txt"), "x");
    WriteHostFile(Host("work/caf\xc3\xa9.txt"), "x");
  }

  int Resolve(const std::string& path, std::string* host) {
    char buffer[os::posix::kHostPathSize];
    int status = os::posix::ResolveWindowsPath(path.c_str(), buffer, sizeof buffer);
    *host = buffer;
    return status;
  }
};

struct PathCase {
  const char* path;
  int status;
  const char* host;  // below the root; null: not looked at
};

TEST_F(PathTest, ResolvesAsWindowsNormalises) {
  const PathCase cases[] = {
      {"C:\\windows\\system32\\kbda.dll", kPathFound, "drive_c/windows/system32/KBDA.DLL"},
      {"c:/WINDOWS/System32/KBDA.DLL", kPathFound, "drive_c/windows/system32/KBDA.DLL"},
      {"C:\\windows\\\\system32\\.\\kbda.dll.", kPathFound, "drive_c/windows/system32/KBDA.DLL"},
      {"C:\\windows\\system32\\kbda.dll . .", kPathFound, "drive_c/windows/system32/KBDA.DLL"},
      {"C:\\..\\..\\windows\\system32\\kbda.dll", kPathFound, "drive_c/windows/system32/KBDA.DLL"},
      {"C:windows\\system32\\kbda.dll", kPathFound, "drive_c/windows/system32/KBDA.DLL"},
      {".\\Tembrisk.inf", kPathFound, "work/Tembrisk.inf"},
      {"TEMBRISK.inf", kPathFound, "work/Tembrisk.inf"},
      {"sub\\..\\Tembrisk.inf", kPathFound, "work/Tembrisk.inf"},
      {"..\\work\\Sub\\file.txt", kPathFound, "work/Sub/file.txt"},
      {"Sub.\\file.txt", kPathFound, "work/Sub/file.txt"},  // a directory loses one dot
      {"Sub..\\file.txt", kPathNoDirectory, nullptr},
      {"Sub\\", kPathFound, "work/Sub"},
      {"Tembrisk.inf\\", kPathNoDirectory, nullptr},
      {"caf\xe9.txt", kPathFound, "work/caf\xc3\xa9.txt"},  // ANSI name, UTF-8 host name
      {"CAF\xe9.TXT", kPathFound, "work/caf\xc3\xa9.txt"},
      {"C:\\windows\\system32\\missing.dll", kPathMissing, "drive_c/windows/system32/missing.dll"},
      {"C:\\nodir\\x.dll", kPathNoDirectory, nullptr},
      {"Tembrisk.inf\\x", kPathNoDirectory, nullptr},
      {"C:\\windows\\system32\\nul.dll", kPathDevice, nullptr},
      {"D:\\x", kPathInvalid, nullptr},
      {"\\\\server\\share\\x", kPathInvalid, nullptr},
      {"C:\\windows\\kbd*.dll", kPathInvalid, nullptr},
      {"C:\\windows\\kbd?.dll", kPathInvalid, nullptr},
      {"", kPathInvalid, nullptr},
  };
  for (const PathCase& c : cases) {
    std::string host;
    EXPECT_EQ(Resolve(c.path, &host), c.status) << c.path;
    if (c.host) {
      EXPECT_EQ(host, Host(c.host)) << c.path;
    }
  }
}

TEST_F(PathTest, DriveZIsTheHostRoot) {
  std::string host;
  EXPECT_EQ(Resolve("Z:" + Backslashed(Host("work/tembrisk.inf")), &host), kPathFound);
  EXPECT_EQ(host, Host("work/Tembrisk.inf"));
  EXPECT_EQ(Resolve(Backslashed(Host("work/Tembrisk.inf")), &host), kPathFound);
  EXPECT_EQ(host, Host("work/Tembrisk.inf"));
  EXPECT_EQ(Resolve("Z:\\", &host), kPathFound);
  EXPECT_EQ(Resolve("z:\\..\\..", &host), kPathFound);
}

TEST_F(PathTest, TakesPathsUpTo260Characters) {
  std::string prefix = "C:\\";
  std::string host;
  EXPECT_EQ(Resolve(prefix + std::string(257, 'a'), &host), kPathMissing);
  EXPECT_EQ(Resolve(prefix + std::string(258, 'a'), &host), kPathInvalid);
}

TEST(DosDeviceName, MatchesAsRtlIsDosDeviceName) {
  const char* devices[] = {
      "nul", "CON",      "con ", "CON:",  "aux.a.b", "nul .txt",
      "PRN", "com1.dll", "LPT9", "C:nul", "x\\lpt1", "C:\\windows\\system32\\Nul.dll"};
  for (const char* name : devices) EXPECT_TRUE(os::posix::IsDosDeviceName(name)) << name;
  const char* files[] = {"com0", "xcon", "COM10", "nul\\x", "lpt", "conx.txt", "\\\\.\\nul\\x"};
  for (const char* name : files) EXPECT_FALSE(os::posix::IsDosDeviceName(name)) << name;
}

class RemoveFileTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    WriteHostFile(Host("drive_c/windows/system32/KBDA.DLL"), "x");
    WriteHostFile(Host("outside/target.txt"), "keep");
  }
  std::string System(const char* name) {
    return Host(std::string("drive_c/windows/system32/") + name);
  }
};

TEST_F(RemoveFileTest, KeepsReadOnlyFiles) {
  ASSERT_EQ(chmod(System("KBDA.DLL").c_str(), 0444), 0);
  EXPECT_NE(os::RemoveFile("C:\\windows\\system32\\kbda.dll"), 0);
  EXPECT_TRUE(Exists(System("KBDA.DLL")));
  ASSERT_EQ(chmod(System("KBDA.DLL").c_str(), 0200), 0);  // one write bit is enough
  EXPECT_EQ(os::RemoveFile("C:\\windows\\system32\\kbda.dll"), 0);
}

TEST_F(RemoveFileTest, NeverDeletesDevices) {
  WriteHostFile(System("nul.dll"), "x");
  WriteHostFile(System("LPT9"), "x");
  EXPECT_NE(os::RemoveFile("C:\\windows\\system32\\nul.dll"), 0);
  EXPECT_NE(os::RemoveFile("C:\\windows\\system32\\lpt9"), 0);
  EXPECT_NE(os::RemoveFile("nul"), 0);
  EXPECT_TRUE(Exists(System("nul.dll")));
  EXPECT_TRUE(Exists(System("LPT9")));
}

TEST_F(RemoveFileTest, RemovesALinkNeverItsTarget) {
  ASSERT_EQ(symlink(Host("outside/target.txt").c_str(), System("link.dll").c_str()), 0);
  EXPECT_EQ(os::RemoveFile("C:\\windows\\system32\\LINK.DLL"), 0);
  EXPECT_FALSE(Exists(System("link.dll")));
  EXPECT_TRUE(Exists(Host("outside/target.txt")));
}

// Wine judges a link by what it names: these links stay.
TEST_F(RemoveFileTest, KeepsLinksToDirectoriesReadOnlyFilesAndNothing) {
  ASSERT_EQ(chmod(Host("outside/target.txt").c_str(), 0444), 0);
  ASSERT_EQ(symlink(Host("outside/target.txt").c_str(), System("readonly.dll").c_str()), 0);
  ASSERT_EQ(symlink(Host("outside").c_str(), System("directory.dll").c_str()), 0);
  ASSERT_EQ(symlink(Host("outside/none").c_str(), System("dangling.dll").c_str()), 0);
  for (const char* name : {"readonly.dll", "directory.dll", "dangling.dll"}) {
    EXPECT_NE(os::RemoveFile(("C:\\windows\\system32\\" + std::string(name)).c_str()), 0) << name;
    EXPECT_TRUE(Exists(System(name))) << name;
  }
  EXPECT_TRUE(Exists(Host("outside/target.txt")));
}

}  // namespace
