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

TEST(LoadText, CutsAsLoadStringA) {
  ASSERT_GT(kStringTableCount, 0u);
  const StringResource& entry = kStringTable[0];
  const int length = static_cast<int>(std::strlen(entry.text));
  ASSERT_GT(length, 3);
  char buffer[512];
  EXPECT_EQ(os::LoadText(os::GetProgramModule(), entry.id, buffer, sizeof buffer), length);
  EXPECT_STREQ(buffer, entry.text);
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(os::LoadText(nullptr, entry.id, buffer, 4), 3);
  EXPECT_EQ(std::string(buffer, 5), std::string(entry.text, 3) + '\0' + 'x');
  EXPECT_EQ(os::LoadText(nullptr, entry.id, buffer, 1), 0);
  EXPECT_EQ(buffer[0], '\0');
  for (int size : {0, -1}) {
    buffer[0] = 'x';
    EXPECT_EQ(os::LoadText(nullptr, entry.id, buffer, size), 0);
    EXPECT_EQ(buffer[0], 'x');
  }
}

TEST(LoadText, MissingTextIsEmpty) {
  unsigned missing = 0xFFFF;
  for (unsigned i = 0; i < kStringTableCount; ++i) ASSERT_NE(kStringTable[i].id, missing);
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(os::LoadText(nullptr, missing, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], '\0');
}

// CharToOemA under Wine 8, code page 1252 to 437.
TEST(ConvertToOem, MapsAsCharToOemA) {
  const struct {
    unsigned char ansi, oem;
  } cases[] = {{'A', 'A'},   {0x7F, 0x7F}, {0xE9, 0x82}, {0xFC, 0x81}, {0xC4, 0x8E},
               {0xA0, 0xFF}, {0xC0, 'A'},  {0x8A, 'S'},  {0x84, ','},  {0x80, '?'},
               {0x81, '?'},  {0xD7, 'x'},  {0xDF, 0xE1}, {0xB1, 0xF1}};
  for (const auto& c : cases) {
    char source[2] = {static_cast<char>(c.ansi), 0};
    char destination[2] = {1, 1};
    os::ConvertToOem(source, destination);
    EXPECT_EQ(static_cast<unsigned char>(destination[0]), c.oem) << static_cast<int>(c.ansi);
    EXPECT_EQ(destination[1], '\0');
  }
}

TEST(ConvertToOem, ConvertsInPlace) {
  char text[] = "caf\xe9 \xfc";
  os::ConvertToOem(text, text);
  EXPECT_STREQ(text, "caf\x82 \x81");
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

TEST(SystemDirectory, ReportsAsGetSystemDirectoryA) {
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(os::GetSystemDirectoryPath(buffer, 19), 20u);  // the size needed
  EXPECT_EQ(os::GetSystemDirectoryPath(buffer, 20), 19u);
  EXPECT_EQ(std::string(buffer, 21), std::string("C:\\windows\\system32\0x", 21));
}

}  // namespace
