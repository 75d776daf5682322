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

TEST(SystemDirectory, ReportsAsGetSystemDirectoryA) {
  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(os::GetSystemDirectoryPath(buffer, 19), 20u);  // the size needed
  EXPECT_EQ(os::GetSystemDirectoryPath(buffer, 20), 19u);
  EXPECT_EQ(std::string(buffer, 21), std::string("C:\\windows\\system32\0x", 21));
}

}  // namespace
