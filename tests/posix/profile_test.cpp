// The profile reader. The cases of the table were run through Wine 8's
// GetPrivateProfileStringA on the same bytes, with the buffer filled with 'x'
// beforehand; "expected" is the whole buffer afterwards.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
    // A small UTF-16 file of odd length: its last byte is the low half of a
    // character whose high half is zero. Wine reads that half from past its
    // buffer, which for so small a file may hold anything (the conformance
    // table has the same case in a file large enough to be zeroed there).
    {"UTF-16 odd length",
     BYTES("\xff\xfe[\0f\0i\0l\0e\0s\0]\0\r\0\n\0k\0b\0d\0a\0.\0d\0l\0l\0=\0"
           "d\0"
           "5\0"
           "0\0"
           "1\0"
           "0\0"
           "4\0"
           "0\0"
           "9"),
     "files", "kbda.dll", "", 16, 8, BYTES("d5010409\0")},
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

// UTF-16LE of ASCII text.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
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

// An unchanged file is opened once, for every section in any order: each
// lookup reads it again from where it is kept open.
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

// What a query answers, a key list with its zeros: from a file of the
// machine, or from bytes in memory (where nothing is kept between queries).
std::string FileAnswer(const char* file, const char* section, const char* key, unsigned size) {
  std::vector<char> buffer(size + 1, 'x');
  unsigned n = os::ReadProfileString(section, key, "none", buffer.data(), size, file);
  return std::string(buffer.data(), n);
}

std::string TextAnswer(const std::string& text, const char* section, const char* key,
                       unsigned size) {
  std::vector<char> buffer(size + 1, 'x');
  unsigned n = os::posix::ReadProfileText(text.data(), text.size(), section, key, "none",
                                          buffer.data(), size);
  return std::string(buffer.data(), n);
}

std::vector<std::string> ListedNames(const std::string& list) {
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size(); at = list.find('\0', at) + 1) {
    names.push_back(list.substr(at, list.find('\0', at) - at));
    if (list.find('\0', at) == std::string::npos) break;
  }
  return names;
}

// A file system whose times move in ticks coarser than a rewrite: every look
// at a file sees the change time first seen.
struct timespec first_change_time;
bool change_time_seen = false;
void CoarseTimes(struct stat* info) {
  if (!change_time_seen) first_change_time = info->st_ctim;
  change_time_seen = true;
  info->st_ctim = first_change_time;
}

class RewrittenFileTest : public ProfileFileTest {
 protected:
  void SetUp() override {
    ProfileFileTest::SetUp();
    change_time_seen = false;
    os::posix::SetProfileStatHookForTesting(CoarseTimes);
  }
  void TearDown() override {
    os::posix::SetProfileStatHookForTesting(nullptr);
    ProfileFileTest::TearDown();
  }

  // Writes bytes over the file where it lies, its size, inode and times as
  // they were.
  static void RewriteInPlace(const std::string& path, const std::string& bytes) {
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_EQ(static_cast<size_t>(before.st_size), bytes.size());
    int file = open(path.c_str(), O_WRONLY);
    ASSERT_GE(file, 0);
    ASSERT_EQ(pwrite(file, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(file);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }
};

// The text followed by blank lines up to size bytes.
std::string Padded(const std::string& text, size_t size) {
  return text + std::string(size > text.size() ? size - text.size() : 0, '\n');
}

// How a setup file changes between its key list and the lookups of values.
enum class Change { kInPlace, kRenamed, kTruncated, kRemoved };

// A setup file changed between its key list and the lookups of its values:
// the values of the listed keys are those of the version that was listed,
// answered without reading the file again, however it changed (rewritten in
// place, so that nothing about the file shows the change; replaced by
// another file; truncated; removed). Every other lookup reads the file as it
// is now, its mark too. No answer mixes the two versions.
TEST_F(RewrittenFileTest, EachAnswerIsFromOneVersion) {
  struct Versions {
    const char* name;
    Change change;
    std::string before, after;  // after: the new version; of a truncated file, its length
    std::vector<std::pair<const char*, const char*>> unlisted;  // section, key
  };
  const std::string comment = ";" + std::string(70000, 'x') + "\r\n";
  // More lines without '=' than the keys they come before, and keys past
  // the first window.
  std::string notes = "[files]\r\n", keys, other_keys;
  for (int i = 0; i < 100; ++i) notes += "note " + std::to_string(i) + "\r\n";
  std::string changed_notes = notes;
  changed_notes.replace(changed_notes.find("note 7"), 6, "note=7");
  for (int i = 0; i < 50; ++i) {
    keys += "kbd" + std::to_string(i) + ".dll=d50" + std::to_string(10 + i) + "0409\r\n";
    other_keys += "kbd" + std::to_string(i) + ".dll=d59" + std::to_string(10 + i) + "0409\r\n";
  }
  const std::string files = "[files]\r\nkbda.dll=d5010409\r\nkbdb.dll=d5020409, B\r\n";
  const Versions cases[] = {
      {"the sections moved",
       Change::kInPlace,
       Padded(files + "[other]\r\nx=1\r\n", 90),
       Padded("[other]\r\nx=2\r\n[files]\r\nkbdc.dll=d5030409\r\nkbda.dll=d5090409\r\n", 90),
       {{"files", "kbdc.dll"}, {"other", "x"}}},
      // Past the first window: the bytes of the first are read again too.
      {"a key past the first window",
       Change::kInPlace,
       "[files]\r\nkbda.dll=d5010409\r\n" + comment + ";late=AAA\r\n",
       "[other]\r\nkbda.dll=d5090409\r\n" + comment + ";late=BBB\r\n",
       {{"files", ";late"}, {"other", "kbda.dll"}}},
      {"ANSI, then UTF-16",
       Change::kInPlace,
       Padded("[files]\r\nk=1\r\n", 30),
       "\xFF\xFE" + Utf16("[files]\r\nj=2\r\n"),
       {{"files", "j"}}},
      {"lines without '=' before the keys",
       Change::kInPlace,
       notes + keys + comment,
       changed_notes + other_keys + comment,
       {{"files", "note"}}},
      {"replaced by rename",
       Change::kRenamed,
       files + "[other]\r\nx=1\r\n",
       "[files]\r\nkbda.dll=d5090409\r\n[other]\r\nx=2\r\n",
       {{"other", "x"}}},
      {"truncated", Change::kTruncated, files + "[other]\r\nx=1\r\n", "9", {{"other", "x"}}},
      {"removed", Change::kRemoved, files + "[other]\r\nx=1\r\n", "", {{"other", "x"}}},
  };
  const std::string path = Host("work/Tembrisk.inf");
  for (const Versions& c : cases) {
    SCOPED_TRACE(c.name);
    WriteHostFile(path, c.before);
    const char* file = ".\\Tembrisk.inf";
    unsigned long long read_before = os::posix::ProfileBytesRead();
    std::string list = FileAnswer(file, "files", nullptr, 1024);
    EXPECT_EQ(list, TextAnswer(c.before, "files", nullptr, 1024));
    EXPECT_LE(os::posix::ProfileBytesRead() - read_before, c.before.size() + 64 * 1024)
        << "the key list read the file more than once";
    std::string after = c.after;
    switch (c.change) {
      case Change::kInPlace:
        ASSERT_EQ(c.before.size(), c.after.size());
        RewriteInPlace(path, c.after);
        break;
      case Change::kRenamed:
        WriteHostFile(path + ".new", c.after);
        ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
        break;
      case Change::kTruncated:
        after = c.before.substr(0, std::stoul(c.after));
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(after.size())), 0);
        break;
      case Change::kRemoved:
        ASSERT_EQ(unlink(path.c_str()), 0);
        break;
    }
    unsigned long long read_listed = os::posix::ProfileBytesRead();
    for (const std::string& name : ListedNames(list)) {
      std::string old_value = TextAnswer(c.before, "files", name.c_str(), 80);
      EXPECT_NE(old_value, TextAnswer(after, "files", name.c_str(), 80));
      EXPECT_EQ(FileAnswer(file, "files", name.c_str(), 80), old_value) << name;
    }
    EXPECT_EQ(os::posix::ProfileBytesRead(), read_listed) << "a listed key read the file";
    for (const auto& query : c.unlisted) {
      std::string new_value = TextAnswer(after, query.first, query.second, 80);
      EXPECT_NE(new_value, TextAnswer(c.before, query.first, query.second, 80));
      EXPECT_EQ(FileAnswer(file, query.first, query.second, 80), new_value) << query.second;
    }
    EXPECT_EQ(FileAnswer(file, nullptr, nullptr, 64), TextAnswer(after, nullptr, nullptr, 64));
  }
}

// The table of a key list holds a bounded number of keys, each name and
// value to a bounded length: past them, the lookups read the file and answer
// as Wine does, the first line of a name winning (one without a value gives
// the fallback), whatever the case of its letters.
TEST_F(ProfileFileTest, ASectionOfMoreKeysThanTheTableHoldsAnswersAsWine) {
  const std::string long_value = std::string(150, 'a') + std::string(150, 'b');
  const std::string long_name = std::string(300, 'n');
  std::string text = "[files]\r\nkb\r\nlong=\"" + long_value + "\"\r\n" + long_name + "=n\r\n";
  for (int i = 0; i < 200; ++i) {
    text += "k" + std::to_string(i) + ".dll=v" + std::to_string(i) + "\r\n";
  }
  text += "KB=late\r\nK5.DLL=dup\r\nk150.dll=dup\r\n";
  WriteHostFile(Host("work/many.inf"), text);
  const char* file = ".\\many.inf";
  std::string list = FileAnswer(file, "files", nullptr, 4096);
  ASSERT_EQ(list, TextAnswer(text, "files", nullptr, 4096));
  std::vector<std::string> names = ListedNames(list);
  ASSERT_EQ(names.size(), 205u);
  for (const std::string& name : names) {
    for (unsigned size : {80u, 200u, 400u}) {
      EXPECT_EQ(FileAnswer(file, "files", name.c_str(), size),
                TextAnswer(text, "files", name.c_str(), size))
          << name.substr(0, 20) << ", " << size;
    }
  }
  for (int i : {0, 5, 62, 63, 64, 150, 199}) {
    std::string name = "k" + std::to_string(i) + ".dll";
    EXPECT_EQ(FileAnswer(file, "files", name.c_str(), 80), "v" + std::to_string(i));
  }
  EXPECT_EQ(FileAnswer(file, "files", "kb", 80), "none");
  EXPECT_EQ(FileAnswer(file, "files", "long", 80), long_value.substr(0, 79));
  EXPECT_EQ(FileAnswer(file, "files", "long", 400), long_value);
  EXPECT_EQ(FileAnswer(file, "files", long_name.c_str(), 80), "n");
  // A long name is never kept cut: its first characters name no key.
  for (size_t length : {100, 259, 260, 261, 299}) {
    EXPECT_EQ(FileAnswer(file, "files", long_name.substr(0, length).c_str(), 80), "none");
  }
}

// Large files, made sparse: the bytes given at their offsets, zeros between.
// Each is read in a child process whose address space may grow by no more
// than kHeadroom, so that a reader that held the file or a section whole
// would fail there, not the machine. A sanitizer's shadow memory takes more
// address space than any such limit leaves.
#if defined(__SANITIZE_ADDRESS__)
#define SORVALIN_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define SORVALIN_SHADOW_MEMORY 1
#endif
#endif

constexpr unsigned long long kGiB = 1ULL << 30;
constexpr unsigned long long kHeadroom = 64ULL << 20;

using Pieces = std::vector<std::pair<unsigned long long, std::string>>;

// Makes the host file path of size bytes, zeros (a hole) but for the pieces.
void MakeSparse(const std::string& path, unsigned long long size, const Pieces& pieces) {
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(ftruncate(file, static_cast<off_t>(size)), 0);
  for (const auto& piece : pieces) {
    ASSERT_EQ(
        pwrite(file, piece.second.data(), piece.second.size(), static_cast<off_t>(piece.first)),
        static_cast<ssize_t>(piece.second.size()));
  }
  close(file);
}

class LargeProfileTest : public ProfileFileTest {
 protected:
  void SetUp() override {
#ifdef SORVALIN_SHADOW_MEMORY
    GTEST_SKIP() << "a memory limit and shadow memory do not mix";
#endif
    ProfileFileTest::SetUp();
  }

  // What read returns in a child process held to kHeadroom more memory.
  std::string InBoundedMemory(const std::function<std::string()>& read) {
    int channel[2];
    if (pipe(channel) != 0) return "(no pipe)";
    pid_t child = fork();
    if (child == 0) {
      close(channel[0]);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = AddressSpace() + kHeadroom;
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
      std::string answer;
      try {
        answer = read();
      } catch (...) {  // an allocation that failed, say
        _exit(5);
      }
      ssize_t written = write(channel[1], answer.data(), answer.size());
      _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 4);
    }
    close(channel[1]);
    std::string answer;
    char chunk[256];
    for (ssize_t n; (n = ::read(channel[0], chunk, sizeof chunk)) > 0;) answer.append(chunk, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return "(the child ended with status " + std::to_string(status) + ")";
    }
    return answer;
  }

  // The answers to queries of a section and a key (no key: the key list),
  // each closed by '|'.
  std::string Answers(const std::string& file,
                      const std::vector<std::pair<const char*, const char*>>& queries) {
    return InBoundedMemory([&]() {
      std::string out;
      char buffer[200];
      for (const auto& query : queries) {
        unsigned n = os::ReadProfileString(query.first, query.second, "none", buffer, sizeof buffer,
                                           file.c_str());
        out += std::string(buffer, n) + "|";
      }
      return out;
    });
  }

 private:
  static unsigned long long AddressSpace() {
    unsigned long long kilobytes = 0;
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    while (status && std::fgets(line, sizeof line, status)) {
      if (std::sscanf(line, "VmSize: %llu kB", &kilobytes) == 1) break;
    }
    if (status) std::fclose(status);
    return kilobytes * 1024;
  }
};

const std::string kFilesAnsi = "[files]\r\nkbda.dll=d5010409\r\n";

// A profile file of 4 GiB or more reads as empty: every query gives its
// fallback. Just below that size the same bytes read as they say.
TEST_F(LargeProfileTest, FilesOf4GiBOrMoreReadAsEmpty) {
  struct SizeCase {
    const char* name;
    unsigned long long size;
    std::string head;
    const char* expected;
  };
  const std::string utf16 = "\xFF\xFE" + Utf16(kFilesAnsi);
  const SizeCase cases[] = {
      {"40 GB, UTF-16", 40 * 1000 * 1000 * 1000ULL, "\xFF\xFE", "none|none|"},
      {"40 GiB, UTF-16 keys", 40 * kGiB, utf16, "none|none|"},
      {"4 GiB, ANSI keys", 4 * kGiB, kFilesAnsi, "none|none|"},
      {"4 GiB, UTF-16 keys", 4 * kGiB, utf16, "none|none|"},
      {"4 GiB and a little, ANSI keys", 4 * kGiB + 77, kFilesAnsi, "none|none|"},
      {"4 GiB and a little, UTF-16 keys", 4 * kGiB + 3, utf16, "none|none|"},
      {"just below 4 GiB, ANSI keys", 4 * kGiB - 1, kFilesAnsi, "d5010409|"},
      {"just below 4 GiB, UTF-16 keys", 4 * kGiB - 2, utf16, "d5010409|"},
  };
  for (const SizeCase& c : cases) {
    MakeSparse(Host("work/big.inf"), c.size, {{0, c.head}});
    std::string answer = InBoundedMemory([]() {
      std::string out;
      char buffer[64];
      // A key list of a file that reads would run through all its zeros;
      // below 4 GiB, only a value is asked for.
      for (const char* key : {"kbda.dll", static_cast<const char*>(nullptr)}) {
        unsigned n =
            os::ReadProfileString("files", key, "none", buffer, sizeof buffer, ".\\big.inf");
        out += std::string(buffer, n) + "|";
        if (out != "none|") break;
      }
      return out;
    });
    EXPECT_EQ(answer, c.expected) << c.name;
  }
}

// A section longer than any window, in ANSI (3 GB) and UTF-16, answers as
// its lines say: the keys before and after its run of zeros (a line of NULs,
// a key without a name or value), and the section after it.
TEST_F(LargeProfileTest, ALongSectionAnswersAsItsLinesSay) {
  std::string before = kFilesAnsi, after = "\r\nkbdb.dll=d5020409\r\n[next]\r\nk=1\r\n";
  std::string many = "[files]\r\n";
  for (int i = 0; i < 20000; ++i) {
    many += "kbd" + std::to_string(i) + ".dll=v" + std::to_string(i) + "\r\n";
  }
  const std::vector<std::pair<const char*, const char*>> queries = {{"files", nullptr},
                                                                    {"files", "kbda.dll"},
                                                                    {"files", "kbdb.dll"},
                                                                    {"next", "k"},
                                                                    {"files", "k"}};
  const std::string expected = BYTES("kbda.dll\0kbdb.dll\0|d5010409|d5020409|1|none|");
  const unsigned long long ansi = 3 * 1000 * 1000 * 1000ULL;
  MakeSparse(Host("work/ansi.inf"), ansi, {{0, before}, {ansi - after.size(), after}});
  EXPECT_EQ(Answers(".\\ansi.inf", queries), expected) << "ANSI";

  const unsigned long long utf16 = 200 * 1000 * 1000ULL;
  std::string head = "\xFF\xFE" + Utf16(before), tail = Utf16(after);
  MakeSparse(Host("work/utf16.inf"), utf16, {{0, head}, {utf16 - tail.size(), tail}});
  EXPECT_EQ(Answers(".\\utf16.inf", queries), expected) << "UTF-16";

  // More keys than a window holds, before the zeros.
  MakeSparse(Host("work/lines.inf"), utf16,
             {{0, "\xFF\xFE" + Utf16(many)}, {utf16 - tail.size(), tail}});
  EXPECT_EQ(Answers(".\\lines.inf", {{"files", "kbd19999.dll"},
                                     {"files", "kbdb.dll"},
                                     {"next", "k"},
                                     {"files", "kbd20000.dll"}}),
            "v19999|d5020409|1|none|")
      << "UTF-16 lines";
}

// A sparse file reads as the same bytes held in memory would: its holes are
// NUL characters, passed over at once where a line's characters no longer
// matter, and read where they do (in a name, a value, a header, the last
// bytes of a UTF-8 file).
TEST_F(ProfileFileTest, ReadsHolesAsZeros) {
  struct Layout {
    const char* name;
    Pieces pieces;  // ASCII text at about these characters' offsets
    unsigned long long characters;
  };
  // Holes of whole blocks, in the first window and past it.
  const Layout layouts[] = {
      {"in a value", {{0, "[a]\r\nk="}, {300000, "v\r\n[b]\r\nj=2\r\n"}}, 310000},
      {"in a key name and a header",
       {{0, "[a]\r\nk"}, {20000, "=1\r\n[b"}, {300000, "]\r\nj=2"}},
       310000},
      {"before a header on its line", {{0, "[a]\r\n"}, {300000, "[b]\r\nj=3\r\n"}}, 310000},
      {"in the first window, before a header", {{0, "[a]\r\n"}, {20000, "[b]\r\nj=3\r\n"}}, 30000},
      {"a line of its own", {{0, "[a]\r\n"}, {300000, "\r\n[b]\r\nj=3\r\n"}}, 310000},
      {"after a '='", {{0, "[a]\r\nk=1\r\n=x"}, {300000, "=y\r\n[b]\r\n"}}, 310000},
      {"to the end", {{0, "[a]\r\nk=1\r\n[b]\r\nz"}}, 300000},
      {"a key list past a window", {{0, "[a]\r\nk"}, {300000, "=\r\nj=1\r\n"}}, 310000},
  };
  struct Encoding {
    const char* name;
    const char* mark;
    bool utf16;
  };
  const Encoding encodings[] = {
      {"ANSI", "", false}, {"UTF-8", "\xEF\xBB\xBF", false}, {"UTF-16", "\xFF\xFE", true}};
  const std::vector<std::pair<const char*, const char*>> queries = {
      {nullptr, nullptr}, {"a", nullptr}, {"b", nullptr}, {"", nullptr}, {"a", "k"},
      {"a", "z"},         {"b", "j"},     {"b", "z"},     {"a", ""}};
  for (const Layout& layout : layouts) {
    for (const Encoding& encoding : encodings) {
      size_t mark = std::strlen(encoding.mark), width = encoding.utf16 ? 2 : 1;
      std::string bytes = std::string(encoding.mark) + std::string(layout.characters * width, '\0');
      Pieces pieces = {{0, encoding.mark}};
      for (const auto& piece : layout.pieces) {
        // Past the first, each piece starts a block, where a hole ends.
        std::string text = encoding.utf16 ? Utf16(piece.second) : piece.second;
        size_t at = piece.first == 0 ? mark : (piece.first * width + 4095) / 4096 * 4096;
        bytes.replace(at, text.size(), text);
        pieces.push_back({at, text});
      }
      MakeSparse(Host("work/holes.inf"), bytes.size(), pieces);
      for (const auto& query : queries) {
        char from_file[64], in_memory[64];
        std::memset(from_file, 'x', sizeof from_file);
        std::memset(in_memory, 'x', sizeof in_memory);
        unsigned file_result =
            os::ReadProfileString(query.first, query.second, "none", from_file, 40, ".\\holes.inf");
        unsigned memory_result = os::posix::ReadProfileText(bytes.data(), bytes.size(), query.first,
                                                            query.second, "none", in_memory, 40);
        EXPECT_EQ(file_result, memory_result) << layout.name << ", " << encoding.name;
        EXPECT_EQ(std::string(from_file, 64), std::string(in_memory, 64))
            << layout.name << ", " << encoding.name << ": [" << (query.first ? query.first : "-")
            << "] " << (query.second ? query.second : "-");
      }
    }
  }
}

// A hole that begins exactly where the first 64 KiB window ends, after a
// line end, reads as the same bytes written densely: its zeros open a line
// of NULs, on which a later '[' opens no section, so the keys after it are
// still the first section's.
TEST_F(ProfileFileTest, ReadsAHoleBeginningAtAWindowEnd) {
  constexpr size_t kWindow = 64 * 1024;
  for (const char* mark : {"", "\xEF\xBB\xBF", "\xFF\xFE"}) {
    bool utf16 = mark[0] == '\xFF';
    auto text = [utf16](const std::string& ascii) { return utf16 ? Utf16(ascii) : ascii; };
    std::string bytes = mark + text("[a]\r\nk=1\r\n");
    size_t width = utf16 ? 2 : 1, comment = (kWindow - bytes.size()) / width - 3;
    bytes += text(";" + std::string(comment, 'x') + "\r\n");
    ASSERT_EQ(bytes.size(), kWindow);
    const std::string tail = text("[b]\r\nj=3\r\n");
    MakeSparse(Host("work/edge.inf"), 2 * kWindow + tail.size(), {{0, bytes}, {2 * kWindow, tail}});
    bytes += std::string(kWindow, '\0') + tail;
    const std::vector<std::pair<const char*, const char*>> queries = {
        {nullptr, nullptr}, {"a", nullptr}, {"a", "j"}, {"b", "j"}, {"a", "k"}};
    std::string answers, in_memory;
    for (const auto& query : queries) {
      answers += FileAnswer(".\\edge.inf", query.first, query.second, 64) + "|";
      in_memory += TextAnswer(bytes, query.first, query.second, 64) + "|";
    }
    EXPECT_EQ(answers, in_memory) << std::strlen(mark);
    EXPECT_EQ(answers, BYTES("a\0|k\0j\0|3|none|1|")) << std::strlen(mark);
  }
}

// Zeros written as data (no hole) that end the first 64 KiB window, on a
// comment's line, followed by a line end and a section: read as Wine reads
// the same bytes, each zero a NUL character of that line, and the section
// after it found.
TEST_F(ProfileFileTest, ReadsZerosWrittenAtAWindowEnd) {
  constexpr size_t kWindow = 64 * 1024, kZeros = 16;
  for (const char* mark : {"", "\xEF\xBB\xBF", "\xFF\xFE"}) {
    bool utf16 = mark[0] == '\xFF';
    auto text = [utf16](const std::string& ascii) { return utf16 ? Utf16(ascii) : ascii; };
    std::string bytes = mark + text("[a]\r\nk=1\r\n");
    size_t width = utf16 ? 2 : 1, comment = (kWindow - bytes.size()) / width - 1 - kZeros;
    bytes += text(";" + std::string(comment, 'x')) + std::string(kZeros * width, '\0');
    ASSERT_EQ(bytes.size(), kWindow);
    bytes += text("\r\n[files]\r\nkbda.dll=d5010409\r\n");
    WriteHostFile(Host("work/zeros.inf"), bytes);
    const std::vector<std::pair<const char*, const char*>> queries = {
        {nullptr, nullptr}, {"a", nullptr}, {"files", "kbda.dll"}, {"a", "kbda.dll"}};
    std::string answers, in_memory;
    for (const auto& query : queries) {
      answers += FileAnswer(".\\zeros.inf", query.first, query.second, 64) + "|";
      in_memory += TextAnswer(bytes, query.first, query.second, 64) + "|";
    }
    EXPECT_EQ(answers, in_memory) << std::strlen(mark);
    EXPECT_EQ(answers, BYTES("a\0files\0|k\0|d5010409|none|")) << std::strlen(mark);
  }
}

}  // namespace
