// Windows paths on the host and file deletion. The behaviours below were
// checked against Wine 8 (DeleteFileA on a Z: prefix drive).
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine_fixture.h"
#include "platform/platform.h"
#include "platform/posix/machine.h"
#include "platform/posix/paths.h"

namespace {

using os::posix::kResolvedDevice;
using os::posix::kResolvedFound;
using os::posix::kResolvedInvalid;
using os::posix::kResolvedLastMissing;
using os::posix::kResolvedNoDirectory;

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
      {"C:\\windows\\system32\\kbda.dll", kResolvedFound, "drive_c/windows/system32/KBDA.DLL"},
      {"c:/WINDOWS/System32/KBDA.DLL", kResolvedFound, "drive_c/windows/system32/KBDA.DLL"},
      {"C:\\windows\\\\system32\\.\\kbda.dll.", kResolvedFound,
       "drive_c/windows/system32/KBDA.DLL"},
      {"C:\\windows\\system32\\kbda.dll . .", kResolvedFound, "drive_c/windows/system32/KBDA.DLL"},
      {"C:\\..\\..\\windows\\system32\\kbda.dll", kResolvedFound,
       "drive_c/windows/system32/KBDA.DLL"},
      {"C:windows\\system32\\kbda.dll", kResolvedFound, "drive_c/windows/system32/KBDA.DLL"},
      {".\\Tembrisk.inf", kResolvedFound, "work/Tembrisk.inf"},
      {"TEMBRISK.inf", kResolvedFound, "work/Tembrisk.inf"},
      {"sub\\..\\Tembrisk.inf", kResolvedFound, "work/Tembrisk.inf"},
      {"..\\work\\Sub\\file.txt", kResolvedFound, "work/Sub/file.txt"},
      {"Sub.\\file.txt", kResolvedFound, "work/Sub/file.txt"},  // a directory loses one dot
      {"Sub..\\file.txt", kResolvedNoDirectory, nullptr},
      {"Sub\\", kResolvedFound, "work/Sub"},
      {"Tembrisk.inf\\", kResolvedNoDirectory, nullptr},
      {"caf\xe9.txt", kResolvedFound, "work/caf\xc3\xa9.txt"},  // ANSI name, UTF-8 host name
      {"CAF\xe9.TXT", kResolvedFound, "work/caf\xc3\xa9.txt"},
      {"CAF\xc9.TXT", kResolvedFound, "work/caf\xc3\xa9.txt"},  // capital e acute
      {"cafe.txt", kResolvedLastMissing, "work/cafe.txt"},
      {"C:\\windows\\system32\\missing.dll", kResolvedLastMissing,
       "drive_c/windows/system32/missing.dll"},
      {"C:\\nodir\\x.dll", kResolvedNoDirectory, nullptr},
      {"Tembrisk.inf\\x", kResolvedNoDirectory, nullptr},
      {"C:\\windows\\system32\\nul.dll", kResolvedDevice, nullptr},
      {"D:\\x", kResolvedInvalid, nullptr},
      {"\\\\server\\share\\x", kResolvedInvalid, nullptr},
      {"C:\\windows\\kbd*.dll", kResolvedInvalid, nullptr},
      {"C:\\windows\\kbd?.dll", kResolvedInvalid, nullptr},
      {"", kResolvedInvalid, nullptr},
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
  EXPECT_EQ(Resolve("Z:" + Backslashed(Host("work/tembrisk.inf")), &host), kResolvedFound);
  EXPECT_EQ(host, Host("work/Tembrisk.inf"));
  EXPECT_EQ(Resolve(Backslashed(Host("work/Tembrisk.inf")), &host), kResolvedFound);
  EXPECT_EQ(host, Host("work/Tembrisk.inf"));
  EXPECT_EQ(Resolve("Z:\\", &host), kResolvedFound);
  EXPECT_EQ(Resolve("z:\\..\\..", &host), kResolvedFound);
}

TEST_F(PathTest, TakesPathsUpTo260Characters) {
  std::string prefix = "C:\\";
  std::string host;
  EXPECT_EQ(Resolve(prefix + std::string(257, 'a'), &host), kResolvedLastMissing);
  EXPECT_EQ(Resolve(prefix + std::string(258, 'a'), &host), kResolvedInvalid);
}

TEST(DosDeviceName, MatchesAsRtlIsDosDeviceName) {
  const char* devices[] = {"nul",       "CON",      "con ",       "CON:",
                           "aux.a.b",   "nul .txt", "PRN",        "com1.dll",
                           "LPT9",      "C:nul",    "x\\lpt1",    "C:\\windows\\system32\\Nul.dll",
                           "CONIN$",    "conout$",  "Conin$.dll", "CONOUT$ .txt",
                           "x\\conin$:"};
  for (const char* name : devices) EXPECT_TRUE(os::posix::IsDosDeviceName(name)) << name;
  const char* files[] = {"com0",          "xcon",  "COM10",   "nul\\x", "lpt",      "conx.txt",
                         "\\\\.\\nul\\x", "CONIN", "conin$$", "CONOUT", "xconout$", "conin$\\x"};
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

// Wine's read-only attribute is a file without any write permission bit:
// one write bit, whoever's it is, makes a file that is deleted.
TEST_F(RemoveFileTest, AnyWriteBitMakesAFileWritable) {
  const struct {
    mode_t mode;
    bool removed;
  } cases[] = {
      {0200, true},  {0020, true},   {0002, true},   {0644, true},   {0464, true},
      {0446, true},  {0777, true},   {0444, false},  {0000, false},  {0555, false},
      {0111, false}, {04555, false}, {02555, false}, {01555, false},
  };
  for (const auto& c : cases) {
    WriteHostFile(System("kbdm.dll"), "x");
    ASSERT_EQ(chmod(System("kbdm.dll").c_str(), c.mode), 0);
    EXPECT_EQ(os::RemoveFile("C:\\windows\\system32\\KBDM.DLL") == 0, c.removed)
        << std::oct << c.mode;
    EXPECT_EQ(Exists(System("kbdm.dll")), !c.removed) << std::oct << c.mode;
    std::remove(System("kbdm.dll").c_str());
  }
}

// Makes a UNIX socket's file at path, left behind once the socket closes.
bool MakeSocketFile(const std::string& path) {
  struct sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  bool bound = bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// Only a regular file is deleted, as DeleteFileA under Wine refuses anything
// else; a link is judged by what it names.
TEST_F(RemoveFileTest, KeepsFifosAndSockets) {
  ASSERT_EQ(mkfifo(System("kbdfifo.dll").c_str(), 0666), 0);
  ASSERT_TRUE(MakeSocketFile(System("kbdsock.dll")));
  ASSERT_EQ(symlink("kbdfifo.dll", System("kbdlink.dll").c_str()), 0);
  for (const char* name : {"kbdlink.dll", "kbdfifo.dll", "kbdsock.dll"}) {
    EXPECT_NE(os::RemoveFile(("C:\\windows\\system32\\" + std::string(name)).c_str()), 0) << name;
    EXPECT_TRUE(Exists(System(name))) << name;
  }
}

TEST_F(RemoveFileTest, KeepsDeviceNodes) {
  if (mknod(System("kbdnull.dll").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "no device node can be made here (mknod needs root): " << std::strerror(errno);
  }
  EXPECT_NE(os::RemoveFile("C:\\windows\\system32\\kbdnull.dll"), 0);
  EXPECT_TRUE(Exists(System("kbdnull.dll")));
}

// An entry of exactly the name asked for decides: when it is no folder, the
// path is not found, and no folder of that name in another case is entered,
// however an earlier walk found it.
TEST_F(RemoveFileTest, AFileOfTheExactNameStandsForNoFolder) {
  WriteHostFile(Host("drive_c/windows/System32/kbdb.dll"), "keep");
  ASSERT_EQ(std::system(("rm -rf '" + System("") + "'").c_str()), 0);
  WriteHostFile(Host("drive_c/windows/Sys/kbdb.dll"), "x");
  EXPECT_EQ(os::RemoveFile("C:\\windows\\sys\\kbdb.dll"), 0);  // found by a scan
  WriteHostFile(Host("drive_c/windows/sys"), "a file");
  WriteHostFile(Host("drive_c/windows/Sys/kbdb.dll"), "keep");
  WriteHostFile(Host("drive_c/windows/system32"), "a file");
  EXPECT_NE(os::RemoveFile("C:\\windows\\system32\\kbdb.dll"), 0);
  EXPECT_NE(os::RemoveFile("C:\\windows\\sys\\kbdb.dll"), 0);
  EXPECT_TRUE(Exists(Host("drive_c/windows/System32/kbdb.dll")));
  EXPECT_TRUE(Exists(Host("drive_c/windows/Sys/kbdb.dll")));
}

// Short (8.3) names are not made up for long ones: a short name names only a
// file of that very name.
TEST_F(RemoveFileTest, AShortNameNamesOnlyItself) {
  WriteHostFile(System("kbdlongname.dll"), "keep");
  EXPECT_NE(os::RemoveFile("C:\\windows\\system32\\KBDL~ME2.DLL"), 0);
  EXPECT_NE(os::RemoveFile("C:\\windows\\system32\\KBDLON~1.DLL"), 0);
  EXPECT_TRUE(Exists(System("kbdlongname.dll")));
  WriteHostFile(System("kbdl~me2.dll"), "x");
  EXPECT_EQ(os::RemoveFile("C:\\windows\\system32\\KBDL~ME2.DLL"), 0);
  EXPECT_FALSE(Exists(System("kbdl~me2.dll")));
  EXPECT_TRUE(Exists(System("kbdlongname.dll")));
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

// Named as the link is, or in another case (found by a scan).
TEST_F(RemoveFileTest, RemovesALinkNeverItsTarget) {
  for (const char* name : {"C:\\windows\\system32\\link.dll", "C:\\windows\\system32\\LINK.DLL"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(symlink(Host("outside/target.txt").c_str(), System("link.dll").c_str()), 0);
    EXPECT_EQ(os::RemoveFile(name), 0);
    EXPECT_FALSE(Exists(System("link.dll")));
    EXPECT_TRUE(Exists(Host("outside/target.txt")));
  }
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

// Host names that no Windows name has, and the ANSI names they do not
// answer for: as DeleteFileA answers under Wine 8. Letters of the code page
// are in the conformance suite.
TEST_F(RemoveFileTest, LettersOutsideTheCodePageMatchOnlyThemselves) {
  const struct {
    const char* host;
    const char* deleted;
    bool removed;
  } cases[] = {
      // Letters outside the code page whose small letter or capital is in it
      // match only themselves, as in Wine 8: Kelvin sign, I with a dot above,
      // dotless i, long s.
      {"kbd\xe2\x84\xaa.dll", "KBDK.DLL", false}, {"kbd\xc4\xb0.dll", "KBDI.DLL", false},
      {"kbd\xc4\xb1.dll", "KBDI.DLL", false},     {"kbd\xc5\xbf.dll", "KBDS.DLL", false},
      {"kbd\xe9.dll", "KBD\xc9.DLL", false},  // a host name that is no UTF-8
  };
  for (const auto& c : cases) {
    WriteHostFile(System(c.host), "x");
    EXPECT_EQ(os::RemoveFile((std::string("C:\\windows\\system32\\") + c.deleted).c_str()) == 0,
              c.removed)
        << c.deleted;
    EXPECT_EQ(Exists(System(c.host)), !c.removed) << c.deleted;
    std::remove(System(c.host).c_str());
  }
}

// Each link below the root, on the way to a file outside it.
TEST_F(RemoveFileTest, NeverFollowsALinkOnTheWay) {
  WriteHostFile(Host("outside/kbda.dll"), "keep");
  WriteHostFile(Host("outside/system32/kbda.dll"), "keep");
  WriteHostFile(Host("outside/windows/system32/kbda.dll"), "keep");
  ASSERT_EQ(symlink(Host("outside").c_str(), System("Sub").c_str()), 0);
  EXPECT_NE(os::RemoveFile("C:\\windows\\system32\\sub\\kbda.dll"), 0);
  EXPECT_NE(os::RemoveFile("C:\\windows\\system32\\Sub\\kbda.dll"), 0);
  ASSERT_EQ(rename(Host("drive_c/windows").c_str(), Host("drive_c/old").c_str()), 0);
  ASSERT_EQ(symlink(Host("outside").c_str(), Host("drive_c/windows").c_str()), 0);
  EXPECT_NE(os::RemoveFile("C:\\windows\\system32\\kbda.dll"), 0);
  ASSERT_EQ(rename(Host("drive_c").c_str(), Host("old_c").c_str()), 0);
  ASSERT_EQ(symlink(Host("outside").c_str(), Host("drive_c").c_str()), 0);
  EXPECT_NE(os::RemoveFile("C:\\windows\\system32\\kbda.dll"), 0);
  EXPECT_NE(os::RemoveFile("C:\\kbda.dll"), 0);
  EXPECT_NE(os::RemoveFile(("Z:" + Backslashed(Host("drive_c/kbda.dll"))).c_str()), 0);
  EXPECT_TRUE(Exists(Host("outside/kbda.dll")));
  EXPECT_TRUE(Exists(Host("outside/system32/kbda.dll")));
  EXPECT_TRUE(Exists(Host("outside/windows/system32/kbda.dll")));
}

// Z: is the host's "/": what lies below the machine root can be deleted
// through it, nothing else.
TEST_F(RemoveFileTest, DeletesThroughDriveZOnlyBelowTheRoot) {
  std::string beside = root_ + "-beside";
  WriteHostFile(beside + "/kbda.dll", "keep");
  EXPECT_NE(os::RemoveFile(("Z:" + Backslashed(beside + "/kbda.dll")).c_str()), 0);
  EXPECT_NE(os::RemoveFile(("Z:" + Backslashed(Host("../" + beside.substr(beside.rfind('/') + 1) +
                                                    "/kbda.dll")))
                               .c_str()),
            0);
  EXPECT_TRUE(Exists(beside + "/kbda.dll"));
  EXPECT_EQ(os::RemoveFile(("Z:" + Backslashed(System("kbda.dll"))).c_str()), 0);
  EXPECT_FALSE(Exists(System("kbda.dll")));
  // A link above the root is the host's own, and leads into the machine.
  WriteHostFile(System("kbdb.dll"), "x");
  ASSERT_EQ(symlink(root_.c_str(), (beside + "/machine").c_str()), 0);
  EXPECT_EQ(
      os::RemoveFile(
          ("Z:" + Backslashed(beside + "/machine/drive_c/windows/system32/kbdb.dll")).c_str()),
      0);
  EXPECT_FALSE(Exists(System("kbdb.dll")));
  ASSERT_EQ(chdir(beside.c_str()), 0);
  EXPECT_NE(os::RemoveFile("kbda.dll"), 0);
  EXPECT_TRUE(Exists(beside + "/kbda.dll"));
  std::string command = "rm -rf '" + beside + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// The system directory is held open from one deletion to the next; one made
// anew in its place is the one deleted from.
TEST_F(RemoveFileTest, FindsASystemDirectoryMadeAnew) {
  WriteHostFile(System("kbdb.dll"), "x");
  EXPECT_EQ(os::RemoveFile("C:\\windows\\system32\\kbda.dll"), 0);
  ASSERT_EQ(std::system(("rm -rf '" + System("") + "'").c_str()), 0);
  WriteHostFile(System("kbdb.dll"), "x");
  EXPECT_EQ(os::RemoveFile("C:\\windows\\system32\\kbdb.dll"), 0);
  EXPECT_FALSE(Exists(System("kbdb.dll")));
}

// The machine root is the folder its path names at the time of each call,
// also when that path goes through a link of the host's: a root moved away
// takes no later deletion with it. Below a root so named, no link is followed
// either.
TEST_F(RemoveFileTest, DeletesBelowTheRootItsPathNamesNow) {
  std::string away = root_ + "-away";
  std::string via = root_ + "-via";
  ASSERT_EQ(symlink(root_.c_str(), via.c_str()), 0);
  ASSERT_EQ(chdir("/"), 0);  // out of the machine that goes
  for (const std::string& named : {root_, via}) {
    setenv("SORVALIN_MACHINE_ROOT", named.c_str(), 1);
    WriteHostFile(System("kbdb.dll"), "x");
    WriteHostFile(System("kbdc.dll"), "keep");
    EXPECT_EQ(os::RemoveFile("C:\\windows\\system32\\kbdb.dll"), 0) << named;
    ASSERT_EQ(rename(root_.c_str(), away.c_str()), 0);
    WriteHostFile(System("kbdc.dll"), "x");  // a new machine in the old one's place
    EXPECT_EQ(os::RemoveFile("C:\\windows\\system32\\kbdc.dll"), 0) << named;
    EXPECT_FALSE(Exists(System("kbdc.dll"))) << named;
    EXPECT_TRUE(Exists(away + "/drive_c/windows/system32/kbdc.dll")) << named;
    EXPECT_EQ(std::system(("rm -rf '" + away + "'").c_str()), 0);
  }
  WriteHostFile(Host("drive_c/Other/system32/kbdd.dll"), "keep");
  ASSERT_EQ(std::system(("rm -rf '" + Host("drive_c/windows") + "'").c_str()), 0);
  ASSERT_EQ(symlink("Other", Host("drive_c/windows").c_str()), 0);
  EXPECT_NE(os::RemoveFile("C:\\windows\\system32\\kbdd.dll"), 0);
  EXPECT_TRUE(Exists(Host("drive_c/Other/system32/kbdd.dll")));
  EXPECT_EQ(unlink(via.c_str()), 0);
}

// A folder moved out of the root takes no later deletion with it: each name
// is found from the root again, in the folder now in place or nowhere.
TEST_F(RemoveFileTest, NeverDeletesFromASystemDirectoryMovedOut) {
  std::string moved = root_ + "-moved";
  MakeHostDirectory(moved);
  WriteHostFile(System("kbdb.dll"), "keep");
  EXPECT_EQ(os::RemoveFile("C:\\windows\\system32\\kbda.dll"), 0);
  ASSERT_EQ(rename(System("").c_str(), (moved + "/system32").c_str()), 0);
  MakeHostDirectory(System(""));
  EXPECT_NE(os::RemoveFile("C:\\windows\\system32\\kbdb.dll"), 0);
  WriteHostFile(System("kbdb.dll"), "x");
  EXPECT_EQ(os::RemoveFile("C:\\windows\\system32\\kbdb.dll"), 0);
  EXPECT_FALSE(Exists(System("kbdb.dll")));
  EXPECT_TRUE(Exists(moved + "/system32/kbdb.dll"));
  EXPECT_EQ(std::system(("rm -rf '" + moved + "'").c_str()), 0);
}
}  // namespace
