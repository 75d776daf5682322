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
  char buffer[64];
  EXPECT_EQ(os::posix::WindowsNameOfHostPath("/home/ann/kbd/sorvalin", buffer, sizeof buffer), 24u);
  EXPECT_STREQ(buffer, "Z:\\home\\ann\\kbd\\sorvalin");
  EXPECT_EQ(os::posix::WindowsNameOfHostPath("/tmp/caf\xc3\xa9/\xc4\x80", buffer, sizeof buffer),
            13u);
  EXPECT_STREQ(buffer, "Z:\\tmp\\caf\xe9\\A");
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

TEST(ProgramFileName, HasNoFormForAHostPathWithABackslash) {
  char buffer[32] = "x";
  EXPECT_EQ(os::posix::WindowsNameOfHostPath("/home/a\\b/sorvalin", buffer, sizeof buffer), 0u);
  EXPECT_EQ(buffer[0], '\0');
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
