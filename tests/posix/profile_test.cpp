// The profile reader. The cases of the table were run through Wine 8's
// GetPrivateProfileStringA on the same bytes, with the buffer filled with 'x'
// beforehand; "expected" is the whole buffer afterwards.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "machine_fixture.h"
#include "platform/platform.h"
#include "platform/posix/profile.h"

namespace {

struct ProfileCase {
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  const char* fallback;
  unsigned size;
  unsigned result;
  std::string expected;
};

// The cases that have no Windows form the conformance suite can hold; every
// other case of the reader is in its profile table (tests/conformance).
const ProfileCase kCases[] = {
    // Best fit: a letter outside code page 1252 reads as its nearest letter,
    // a character outside the Basic Multilingual Plane as two question marks.
    {"UTF-8 best fit", "\xef\xbb\xbf[s]\nk2=\xc4\x80x\xf0\x9f\x98\x80y\n", "s", "k2", "", 7, 5,
     BYTES("Ax??y\0x")},
    {"UTF-16 BE", BYTES("\xfe\xff\0[\0s\0]\0\r\0\n\0k\0=\0v\0\xe9\0\r\0\n"), "s", "k", "", 4, 2,
     BYTES("v\xe9\0x")},
};

TEST(ProfileText, ReadsAsWine) {
  for (const ProfileCase& c : kCases) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    unsigned result = os::posix::ReadProfileText(c.file.data(), c.file.size(), c.section, c.key,
                                                 c.fallback, buffer, c.size);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(std::string(buffer, c.expected.size()), c.expected) << c.name;
    EXPECT_EQ(std::string(buffer + c.size, 8), "xxxxxxxx") << c.name << ": wrote past the buffer";
  }
}

class ProfileFileTest : public MachineTest {
 protected:
  std::string Read(const std::string& file, const char* key, const char* fallback = "") {
    char buffer[80];
    unsigned n = os::ReadProfileString("files", key, fallback, buffer, sizeof buffer, file.c_str());
    return std::string(buffer, n);
  }
};

TEST_F(ProfileFileTest, FindsTheFileAsWine) {
  WriteHostFile(Host("work/Tembrisk.inf"), "[files]\nk=work\n");
  WriteHostFile(Host("drive_c/windows/Tembrisk.inf"), "[files]\nk=windows\n");
  EXPECT_EQ(Read(".\\Tembrisk.inf", "k"), "work");
  std::string windows_path = "Z:" + Host("work/TEMBRISK.INF");
  for (char& c : windows_path) c = c == '/' ? '\\' : c;
  EXPECT_EQ(Read(windows_path, "k"), "work");
  EXPECT_EQ(Read("Tembrisk.inf", "k"), "windows");  // a bare name is in the Windows directory
  EXPECT_EQ(Read("C:\\WINDOWS\\tembrisk.inf", "k"), "windows");
}

TEST_F(ProfileFileTest, FallbackWhenTheFileCannotBeHad) {
  // A missing file in an existing directory reads as empty: quotes come off.
  EXPECT_EQ(Read(".\\missing.inf", "k", "\"D\"  "), "D");
  // A file that cannot be opened gives the fallback as it is.
  EXPECT_EQ(Read(".\\nodir\\x.inf", "k", "\"D\"  "), "\"D\"");
  EXPECT_EQ(Read(".\\nodir\\x.inf", nullptr, "\"D\""), "D");
}

// Only a regular file is read. A FIFO (with no writer, so that a reader that
// waited would wait for ever), a device, a socket and a folder read at once as
// an empty file, whose fallback loses its quotes. The alarm ends a test that
// waits.
TEST_F(ProfileFileTest, ReadsOnlyRegularFiles) {
  ASSERT_EQ(mkfifo(Host("work/fifo.inf").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo.inf", Host("work/fifo-link.inf").c_str()), 0);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string socket_path = Host("work/socket.inf");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  alarm(20);
  EXPECT_EQ(Read(".\\fifo.inf", "k", "\"D\""), "D");
  EXPECT_EQ(Read(".\\fifo.inf", nullptr, "\"D\""), "D");
  EXPECT_EQ(Read(".\\fifo-link.inf", "k", "\"D\""), "D");
  EXPECT_EQ(Read("Z:\\dev\\zero", "k", "\"D\""), "D");
  EXPECT_EQ(Read("Z:\\dev\\null", "k", "\"D\""), "D");
  EXPECT_EQ(Read(".\\socket.inf", "k", "\"D\""), "D");
  MakeHostDirectory(Host("work/adir"));
  EXPECT_EQ(Read(".\\adir", "k", "\"D\""), "D");
  EXPECT_EQ(Read(".\\adir", nullptr, "\"D\""), "D");
  alarm(0);
  close(listener);
}

// Links are followed to what is read: a setup file may be a link, or lie in
// a folder reached through one.
TEST_F(ProfileFileTest, ReadsThroughLinks) {
  WriteHostFile(Host("real/Tembrisk.inf"), "[files]\nk=linked\n");
  ASSERT_EQ(symlink(Host("real").c_str(), Host("work/program").c_str()), 0);
  ASSERT_EQ(symlink("../real/Tembrisk.inf", Host("work/setup.inf").c_str()), 0);
  EXPECT_EQ(Read(".\\program\\Tembrisk.inf", "k"), "linked");
  EXPECT_EQ(Read(".\\setup.inf", "k"), "linked");
}

TEST_F(ProfileFileTest, ParsesAnUnchangedFileOnce) {
  std::string text = "[files]\n";
  for (int i = 0; i < 50; ++i) text += "kbd" + std::to_string(i) + ".dll=0000041d,x\n";
  text += std::string(4 << 20, ';') + "\n";
  WriteHostFile(Host("work/big.inf"), text);
  unsigned loads = os::posix::ProfileFileLoads();
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(Read(".\\big.inf", ("kbd" + std::to_string(i) + ".dll").c_str()), "0000041d,x");
  }
  EXPECT_EQ(os::posix::ProfileFileLoads(), loads + 1);
}

// One parse answers for every section in any order: each section's keys are
// parsed when it is first asked for, the section names are known at once.
TEST_F(ProfileFileTest, AnswersEverySectionFromOneParse) {
  WriteHostFile(Host("work/s.inf"), "k0=v0\n[a]\nk=1\nj=2\n[b]\nk=3\n[A]\nk=4\n");
  unsigned loads = os::posix::ProfileFileLoads();
  char buffer[32];
  auto value = [&](const char* section, const char* key) {
    unsigned n = os::ReadProfileString(section, key, "", buffer, sizeof buffer, ".\\s.inf");
    return std::string(buffer, n);
  };
  EXPECT_EQ(value("b", "k"), "3");
  EXPECT_EQ(value("a", nullptr), std::string("k\0j\0", 4));
  EXPECT_EQ(value(nullptr, nullptr), std::string("a\0b\0A\0", 6));
  EXPECT_EQ(value("a", "j"), "2");
  EXPECT_EQ(value("", "k0"), "v0");
  EXPECT_EQ(value("b", nullptr), std::string("k\0", 2));
  EXPECT_EQ(os::posix::ProfileFileLoads(), loads + 1);
}

// A file is read 64 KB at a time: a line that opens a section, or looks as
// if it did, reads the same wherever a window ends in it or before it.
TEST_F(ProfileFileTest, ReadsLinesAcrossReadWindows) {
  const std::string start = "\xEF\xBB\xBF[a]\nk=1\n";
  for (size_t at = 65530; at < 65542; ++at) {
    for (char before : {'\n', 'x'}) {
      std::string text = start + std::string(at - 1 - start.size(), ';') + before;
      text += "[b\xC3\xA9]\nj=2\n";
      ASSERT_EQ(text.find("[b"), at);
      WriteHostFile(Host("work/w.inf"), text);
      char buffer[16];
      unsigned n = os::ReadProfileString(nullptr, nullptr, "", buffer, sizeof buffer, ".\\w.inf");
      std::string sections(buffer, n);
      n = os::ReadProfileString("b\xE9", "j", "", buffer, sizeof buffer, ".\\w.inf");
      std::string value(buffer, n);
      if (before == '\n') {
        EXPECT_EQ(sections, std::string("a\0b\xE9\0", 5)) << at;
        EXPECT_EQ(value, "2") << at;
      } else {
        EXPECT_EQ(sections, std::string("a\0", 2)) << at;
        EXPECT_EQ(value, "") << at;
      }
    }
  }
}

TEST_F(ProfileFileTest, ReReadsAChangedFile) {
  WriteHostFile(Host("work/t.inf"), "[files]\nk=one\n");
  EXPECT_EQ(Read(".\\t.inf", "k"), "one");
  WriteHostFile(Host("work/t.inf"), "[files]\nk=two\n");  // same size
  EXPECT_EQ(Read(".\\t.inf", "k"), "two");
  WriteHostFile(Host("work/t.inf"), "[files]\nk=three\n");
  EXPECT_EQ(Read(".\\t.inf", "k"), "three");
}

}  // namespace
