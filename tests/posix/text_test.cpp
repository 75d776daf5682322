// Texts and names the machine reports: the string table, the OEM
// conversion, the program's file name and the system directory.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "platform/platform.h"
#include "platform/posix/module.h"
#include "string_table.h"

namespace {

// Sizes the program never passes. Wine's LoadStringA answers -1 for a buffer
// of no size and copies the whole text for a negative one; the emulation
// writes nothing and answers 0.
TEST(LoadText, BufferOfNoSizeGetsNothing) {
  ASSERT_GT(kStringTableCount, 0u);
  char buffer[8];
  for (int size : {0, -1}) {
    buffer[0] = 'x';
    EXPECT_EQ(os::LoadText(nullptr, kStringTable[0].id, buffer, size), 0);
    EXPECT_EQ(buffer[0], 'x');
  }
}

// CharToOemA under Wine 8, code page 1252 to 437: the best-fit pairs, letters
// and marks that code page 437 lacks and that read as a near one. Exact pairs
// are in the conformance suite.
TEST(ConvertToOem, MapsAsCharToOemA) {
  const struct {
    unsigned char ansi, oem;
  } cases[] = {{0xC0, 'A'}, {0x8A, 'S'}, {0x84, ','}, {0xD7, 'x'}};
  for (const auto& c : cases) {
    char source[2] = {static_cast<char>(c.ansi), 0};
    char destination[2] = {1, 1};
    os::ConvertToOem(source, destination);
    EXPECT_EQ(static_cast<unsigned char>(destination[0]), c.oem) << static_cast<int>(c.ansi);
    EXPECT_EQ(destination[1], '\0');
  }
}

TEST(ProgramFileName, IsZAndTheHostPath) {
  const struct {
    const char* host;
    const char* name;
  } cases[] = {
      {"/home/ann/kbd/sorvalin", "Z:\\home\\ann\\kbd\\sorvalin"},
      {"/tmp/caf\xc3\xa9/\xe2\x82\xac/x", "Z:\\tmp\\caf\xe9\\\x80\\x"},  // e-acute, euro sign
      {"/tmp/.kbd/a.b/a b/con1/nulx/x", "Z:\\tmp\\.kbd\\a.b\\a b\\con1\\nulx\\x"},
  };
  for (const auto& c : cases) {
    char buffer[64];
    unsigned length = static_cast<unsigned>(std::strlen(c.name));
    EXPECT_EQ(os::posix::WindowsNameOfHostPath(c.host, buffer, sizeof buffer), length) << c.host;
    EXPECT_STREQ(buffer, c.name);
  }
}

// A host path whose Windows form would name another file, or none, is
// answered as a name that did not fit, never as 0: the buffer's size, the
// text cut to it and closed by a zero, nothing past it written.
TEST(ProgramFileName, HostPathWithoutAFaithfulFormDoesNotFit) {
  const char* const hosts[] = {
      "/home/a\\b/sorvalin",              // a backslash would part the folder in two
      "/home/kbd./sorvalin",              // Windows drops the dot: "kbd"
      "/home/kbd../sorvalin",             //
      "/home/kbd /sorvalin",              // ... and the space
      "/home/kbd/sorvalin.",              //
      "/home/caf\xc4\x80/sorvalin",       // A-macron, best fit "A"
      "/home/\xef\xbc\xa1/sorvalin",      // fullwidth A, best fit "A"
      "/home/\xe4\xb8\xad/sorvalin",      // no fit at all: "?"
      "/home/\xf0\x9f\x98\x80/sorvalin",  // beyond U+FFFF
      "/home/caf\xc3/sorvalin",           // ill-formed UTF-8
      "/home/nul/sorvalin",               // device names
      "/home/COM1.d/sorvalin",            //
      "/home/aux/sorvalin",               //
      "/home/a:b/sorvalin",               // characters no Windows name holds
      "/home/a*b/sorvalin",               //
      "/home/a\001b/sorvalin",            //
      "relative/sorvalin",                // not a host path of the program
      "",                                 //
  };
  for (const char* host : hosts) {
    for (unsigned size : {64u, 8u, 1u}) {
      char buffer[72];
      std::memset(buffer, 'x', sizeof buffer);
      EXPECT_EQ(os::posix::WindowsNameOfHostPath(host, buffer, size), size) << host << " " << size;
      EXPECT_NE(std::memchr(buffer, '\0', size), nullptr) << host << " " << size;
      EXPECT_EQ(std::string(buffer + size, 8), "xxxxxxxx") << host << " " << size;
    }
  }
}

// The note that keeps a program folder without a faithful form from passing
// for a folder without Tembrisk.inf: it names the folder, or the program's
// path when the folder has a form. A path with a form, or none that is
// absolute, gets no note.
TEST(ProgramPathNote, NamesTheFolderWithoutAFaithfulForm) {
  const std::string why =
      " has no faithful Windows form (it holds a \\, a name that ends in a dot or a space, a "
      "device name or a character outside code page 1252); the program is told that its file "
      "name does not fit\n";
  const struct {
    const char* host;
    std::string note;
  } cases[] = {
      {"/home/kbd./sorvalin", "sorvalin: the program's folder /home/kbd." + why},
      {"/home/a\\b/sorvalin", "sorvalin: the program's folder /home/a\\b" + why},
      {"/home/nul/kbd/sorvalin", "sorvalin: the program's folder /home/nul/kbd" + why},
      {"/home/caf\xc4\x80 /sorvalin", "sorvalin: the program's folder /home/caf\xc4\x80 " + why},
      {"/home/kbd/sorvalin.", "sorvalin: the program /home/kbd/sorvalin." + why},
      {"/nul", "sorvalin: the program /nul" + why},
      {"/home/ann/kbd/sorvalin", ""},
      {"/tmp/caf\xc3\xa9 v1.0/sorvalin", ""},
      {"relative/kbd./sorvalin", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    EXPECT_EQ(os::posix::WriteProgramPathNote(c.host, out[1]), !c.note.empty()) << c.host;
    close(out[1]);
    char note[1024];
    ssize_t length = read(out[0], note, sizeof note);
    close(out[0]);
    EXPECT_EQ(std::string(note, length > 0 ? static_cast<size_t>(length) : 0), c.note) << c.host;
  }
}

TEST(ProgramFileName, CutsAsWindows) {
  const char* host = "/home/ann/kbd/sorvalin";  // 24 characters as Z:\...
  for (unsigned size : {24u, 10u, 1u}) {
    char buffer[32];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(os::posix::WindowsNameOfHostPath(host, buffer, size), size);
    EXPECT_EQ(std::string(buffer, size),
              std::string("Z:\\home\\ann\\kbd\\sorvalin", size - 1) + '\0');
    EXPECT_EQ(buffer[size], 'x');
  }
  char buffer[32];
  EXPECT_EQ(os::posix::WindowsNameOfHostPath(host, buffer, 25), 24u);
  buffer[0] = 'x';
  EXPECT_EQ(os::posix::WindowsNameOfHostPath(host, buffer, 0), 0u);
  EXPECT_EQ(buffer[0], 'x');
}

TEST(ProgramFileName, NamesTheRunningProgram) {
  char host[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", host, sizeof host - 1), 0);
  char expected[PATH_MAX + 3], buffer[PATH_MAX + 3];
  unsigned length = os::posix::WindowsNameOfHostPath(host, expected, sizeof expected);
  ASSERT_GT(length, 3u);
  EXPECT_EQ(os::GetProgramFileName(buffer, sizeof buffer), length);
  EXPECT_STREQ(buffer, expected);
  EXPECT_EQ(std::string(buffer, 3), "Z:\\");
  EXPECT_NE(os::GetProgramModule(), nullptr);
}

}  // namespace
