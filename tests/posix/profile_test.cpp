// The profile reader. Every case of the table was run through Wine 8's
// GetPrivateProfileStringA on the same bytes, with the buffer filled with 'x'
// beforehand; "expected" is the whole buffer afterwards. One difference is
// deliberate: a list that does not fit ends with two zeros, as Windows
// documents, where Wine leaves the buffer's last character as it was.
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

const char kFiles[] =
    "[files]\r\nkbda1.dll = 0000041d , x\r\n  KBDB.DLL=\"quoted\"\r\nnoequals\r\n;comment=1\r\n"
    "kbda1.dll=second\r\n\r\n[files]\r\nlater=1\r\n";
const char kQuotes[] =
    "[s]\nq1=\"abc\"\nq2='abc'\nq3=\"abc\nq4=abc\"\nq5=\"\nq6=\"\"\nq7='\"\nq8=\"a\"b\"\n"
    "q9 = \"v\" \nq10=\"abcd\"\n";
const char kLong[] = "[s]\nabc=1\ndefgh=2\nij=3\n";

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

const ProfileCase kCases[] = {
    // Key lists: file order, duplicates kept, comments and lines without '=' left out.
    {"list", BYTES(kFiles), "files", nullptr, "", 31, 29,
     BYTES("kbda1.dll\0KBDB.DLL\0kbda1.dll\0\0x")},
    {"list cut", BYTES(kFiles), "files", nullptr, "", 8, 6, BYTES("kbda1.\0\0")},
    {"list cut 5", BYTES(kFiles), "files", nullptr, "", 5, 3, BYTES("kbd\0\0")},
    {"list cut 3", BYTES(kFiles), "files", nullptr, "", 3, 1, BYTES("k\0\0")},
    {"list size 2", BYTES(kFiles), "files", nullptr, "", 2, 0, BYTES("\0x")},
    {"list size 1", BYTES(kFiles), "files", nullptr, "", 1, 0, BYTES("\0")},
    {"list size 0", BYTES(kFiles), "files", nullptr, "D", 0, 0, ""},
    {"list cut between names", BYTES(kLong), "s", nullptr, "", 12, 10, BYTES("abc\0defgh\0\0x")},
    {"list just fits", "[s]\nabc=1\ndefg=2\n", "s", nullptr, "", 11, 9, BYTES("abc\0defg\0\0x")},
    {"list section untrimmed", BYTES(kFiles), " files", nullptr, "", 4, 0, BYTES("\0xxx")},
    {"list missing section", BYTES(kFiles), "none", nullptr, "\"D\"", 4, 1, BYTES("D\0xx")},
    {"list of nameless section", "k0=v0\n[s]\nk=v\n", "", nullptr, "", 5, 3, BYTES("k0\0\0x")},
    {"list first name empty", "[s]\n=v1\nk=v\n", "s", nullptr, "D", 4, 1, BYTES("D\0xx")},
    {"list of duplicate sections", "[s]\na=1\n[S]\nk=v\nb=2\n", "S", nullptr, "", 4, 2,
     BYTES("a\0\0x")},
    {"list no '=' then '='", "[s]\nfoo\nfoo=bar\n", "s", nullptr, "", 6, 4, BYTES("foo\0\0x")},
    // Values.
    {"value", BYTES(kFiles), "files", "kbda1.dll", "", 14, 12, BYTES("0000041d , x\0x")},
    {"value any case, blanks", BYTES(kFiles), " FILES ", " KBDA1.DLL ", "", 14, 12,
     BYTES("0000041d , x\0x")},
    {"value cut", BYTES(kFiles), "files", "kbda1.dll", "", 4, 3, BYTES("000\0")},
    {"quoted", BYTES(kFiles), "files", "KBDB.DLL", "", 8, 6, BYTES("quoted\0x")},
    {"quoted cut at quote", BYTES(kFiles), "files", "KBDB.DLL", "", 7, 5, BYTES("quote\0x")},
    {"quoted cut 6", BYTES(kFiles), "files", "KBDB.DLL", "", 6, 5, BYTES("quote\0")},
    {"quoted cut 5", BYTES(kFiles), "files", "KBDB.DLL", "", 5, 4, BYTES("quot\0")},
    {"no '=' gives fallback", BYTES(kFiles), "files", "noequals", "dflt", 6, 4, BYTES("dflt\0x")},
    {"comment line is a key", BYTES(kFiles), "files", ";comment", "", 3, 1, BYTES("1\0x")},
    {"only first section", BYTES(kFiles), "files", "later", "dflt", 6, 4, BYTES("dflt\0x")},
    {"first duplicate key", "[s]\nk=1\nk=2\n", "s", "K", "", 3, 1, BYTES("1\0x")},
    {"first key without '='", "[s]\nfoo\nfoo=bar\n", "s", "foo", "D", 3, 1, BYTES("D\0x")},
    {"single quotes", BYTES(kQuotes), "s", "q2", "", 5, 3, BYTES("abc\0x")},
    {"open quote", BYTES(kQuotes), "s", "q3", "", 6, 4, BYTES("\"abc\0x")},
    {"close quote", BYTES(kQuotes), "s", "q4", "", 6, 4, BYTES("abc\"\0x")},
    {"lone quote", BYTES(kQuotes), "s", "q5", "", 3, 1, BYTES("\"\0x")},
    {"empty quotes", BYTES(kQuotes), "s", "q6", "", 3, 0, BYTES("\0xx")},
    {"empty quotes size 1", BYTES(kQuotes), "s", "q6", "", 1, 0, BYTES("\0")},
    {"mixed quotes", BYTES(kQuotes), "s", "q7", "", 4, 2, BYTES("'\"\0x")},
    {"inner quote", BYTES(kQuotes), "s", "q8", "", 5, 3, BYTES("a\"b\0x")},
    {"quotes inside blanks", BYTES(kQuotes), "s", "q9", "", 3, 1, BYTES("v\0x")},
    {"quoted size 7", BYTES(kQuotes), "s", "q10", "", 7, 4, BYTES("abcd\0xx")},
    {"quoted size 6", BYTES(kQuotes), "s", "q10", "", 6, 4, BYTES("abcd\0x")},
    {"quoted size 5", BYTES(kQuotes), "s", "q10", "", 5, 3, BYTES("abc\0x")},
    {"quoted size 4", BYTES(kQuotes), "s", "q10", "", 4, 3, BYTES("abc\0")},
    {"empty name key", "[s]\n=v1\n=v2\nk=v\n", "s", "", "D", 4, 2, BYTES("v1\0x")},
    // Sections.
    {"section trimmed", "[ spaced ]\nk=v\n", "spaced", "k", "", 3, 1, BYTES("v\0x")},
    {"section to last ]", "[a]b]\nk=v\n", "a]b", "k", "", 3, 1, BYTES("v\0x")},
    {"text after ]", "[abc] junk\nk2=v2\n", "abc", "k2", "", 4, 2, BYTES("v2\0x")},
    {"no ] is a key", "[abc\nk=v\n", "", "[abc", "D", 3, 1, BYTES("D\0x")},
    {"nameless section", "k0=v0\n[s]\nk=v\n", "", "k0", "", 4, 2, BYTES("v0\0x")},
    {"indented header", "[s]\n  [t]  \nk=v\n", "t", "k", "", 3, 1, BYTES("v\0x")},
    {"value with '='", "[s]\nk2 = v = w\n", "s", "k2", "", 7, 5, BYTES("v = w\0x")},
    {"ASCII case only", "[\xc9t\xe9]\nk=v\n", "\xe9t\xe9", "k", "D", 3, 1, BYTES("D\0x")},
    // Lines and blanks.
    {"CR lines", "[s]\rk=v\rk2=v2\r", "s", nullptr, "", 7, 5, BYTES("k\0k2\0\0x")},
    {"LF lines", "[s]\nk=v\nk2=v2\n", "s", nullptr, "", 7, 5, BYTES("k\0k2\0\0x")},
    {"mixed lines", "[s]\r\r\n\n\rk=v\n\r\rk2=v2", "s", nullptr, "", 7, 5, BYTES("k\0k2\0\0x")},
    {"tab and ^Z", "[s]\nk\t=\t v \x1a\n", "s", "k", "", 3, 1, BYTES("v\0x")},
    {"VT and FF", "[s]\nk3=\x0bv\x0c\n", "s", "k3", "", 3, 1, BYTES("v\0x")},
    {"no-break space kept", "[s]\nk2=\xa0v\xa0\n", "s", "k2", "", 5, 3, BYTES("\xa0v\xa0\0x")},
    {"tab comment kept", "[s]\nk=a\t;c\n", "s", "k", "", 6, 4, BYTES("a\t;c\0x")},
    // Encodings.
    {"UTF-8 mark", "\xef\xbb\xbf[s]\nk=\xc3\xa9t\xc3\xa9\n", "s", "k", "", 5, 3,
     BYTES("\xe9t\xe9\0x")},
    {"UTF-8 best fit", "\xef\xbb\xbf[s]\nk2=\xc4\x80x\xf0\x9f\x98\x80y\n", "s", "k2", "", 7, 5,
     BYTES("Ax??y\0x")},
    {"UTF-8 malformed", "\xef\xbb\xbf[s]\nk3=\xff\xfez\nk=\xe9\n", "s", "k3", "", 5, 3,
     BYTES("??z\0x")},
    {"no mark is ANSI", "[s]\nk=\xc3\xa9\n", "s", "k", "", 4, 2, BYTES("\xc3\xa9\0x")},
    {"UTF-16 LE", BYTES("\xff\xfe[\0s\0]\0\r\0\n\0k\0=\0v\0\xe9\0\r\0\n\0"), "s", "k", "", 4, 2,
     BYTES("v\xe9\0x")},
    {"UTF-16 BE", BYTES("\xfe\xff\0[\0s\0]\0\r\0\n\0k\0=\0v\0\xe9\0\r\0\n"), "s", "k", "", 4, 2,
     BYTES("v\xe9\0x")},
    {"UTF-16 odd byte", BYTES("\xff\xfe[\0s\0]\0\n\0k\0=\0v\0\n\0A"), "s", "k", "", 3, 1,
     BYTES("v\0x")},
    // NUL ends a name or value.
    {"NUL in name", BYTES("[s]\nk=v\nke\0y=val\nk2=v2\n"), "s", nullptr, "", 11, 8,
     BYTES("k\0ke\0k2\0\0xx")},
    {"NUL in value", BYTES("[s]\nk=v\0junk\nk2=v2\n"), "s", "k", "", 3, 1, BYTES("v\0x")},
    {"after NUL line", BYTES("[s]\nk=v\0junk\nk2=v2\n"), "s", "k2", "", 4, 2, BYTES("v2\0x")},
    {"NUL in UTF-16", BYTES("\xff\xfe[\0s\0]\0\n\0k\0=\0v\0\0\0j\0\n\0"), "s", "k", "", 3, 1,
     BYTES("v\0x")},
    // Fallbacks.
    {"empty file", "", "s", "k", "\"D\"", 3, 1, BYTES("D\0x")},
    {"only a mark", "\xef\xbb\xbf", "s", "k", "D", 3, 1, BYTES("D\0x")},
    {"fallback trailing spaces", "", "s", "k", "\"D\"  ", 3, 1, BYTES("D\0x")},
    {"blank fallback keeps one", "", "s", "k", "   ", 3, 1, BYTES(" \0x")},
    {"fallback cut", "", "s", "k", "abcdef", 4, 3, BYTES("abc\0")},
    {"null fallback", "", "s", "k", nullptr, 2, 0, BYTES("\0x")},
    // Section names.
    {"section names", BYTES(kFiles), nullptr, nullptr, "", 14, 12, BYTES("files\0files\0\0x")},
    {"section names cut", "[s]\na=1\n[S]\nk=v\n", nullptr, nullptr, "", 5, 3, BYTES("s\0S\0\0")},
    {"section names ignore key", "[s]\na=1\n[S]\nk=v\n", nullptr, "k", "", 6, 4,
     BYTES("s\0S\0\0x")},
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
  MakeHostDirectory(Host("work/adir"));
  // A missing file in an existing directory reads as empty: quotes come off.
  EXPECT_EQ(Read(".\\missing.inf", "k", "\"D\"  "), "D");
  // A file that cannot be opened gives the fallback as it is.
  EXPECT_EQ(Read(".\\nodir\\x.inf", "k", "\"D\"  "), "\"D\"");
  EXPECT_EQ(Read(".\\adir", "k", "\"D\""), "\"D\"");
  EXPECT_EQ(Read(".\\nodir\\x.inf", nullptr, "\"D\""), "D");
}

// Only a regular file is read. A FIFO (with no writer, so that a reader that
// waited would wait for ever) and a device read at once as an empty file,
// whose fallback loses its quotes; a socket cannot be opened, so its fallback
// stays as it is. The alarm ends a test that waits.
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
  EXPECT_EQ(Read(".\\socket.inf", "k", "\"D\""), "\"D\"");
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

TEST_F(ProfileFileTest, ReReadsAChangedFile) {
  WriteHostFile(Host("work/t.inf"), "[files]\nk=one\n");
  EXPECT_EQ(Read(".\\t.inf", "k"), "one");
  WriteHostFile(Host("work/t.inf"), "[files]\nk=two\n");  // same size
  EXPECT_EQ(Read(".\\t.inf", "k"), "two");
  WriteHostFile(Host("work/t.inf"), "[files]\nk=three\n");
  EXPECT_EQ(Read(".\\t.inf", "k"), "three");
}

}  // namespace
