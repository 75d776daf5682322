// The program's own file name and the system directory, with buffers that
// fit and buffers that do not.
#include <string>

#include "conformance.h"
#include "fixture.h"
#include "gtest/gtest.h"
#include "platform/platform.h"

namespace {

using conformance::kGuard;
using conformance::kUnwritten;
using conformance::Visible;

const char kSystemDirectory[] = "C:\\windows\\system32";

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::string::size_type i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] - 'A' + 'a' : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] - 'A' + 'a' : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string FullProgramFileName() {
  char buffer[1024];
  unsigned length = os::GetProgramFileName(buffer, sizeof buffer);
  return std::string(buffer, length < sizeof buffer ? length : 0);
}

TEST(SystemDirectory, FitsTheBuffer) {
  std::string buffer(260, kUnwritten);
  unsigned result = os::GetSystemDirectoryPath(&buffer[0], 260);
  ASSERT_EQ(result, sizeof kSystemDirectory - 1);
  EXPECT_TRUE(SameIgnoringCase(buffer.substr(0, result), kSystemDirectory))
      << Visible(buffer.substr(0, result));
  EXPECT_EQ(buffer[result], '\0');
}

// Too small a buffer: the size needed, terminator included; the buffer's
// content is not defined, but nothing lands past its size.
TEST(SystemDirectory, TooSmallGivesTheSizeNeeded) {
  const unsigned length = sizeof kSystemDirectory - 1;
  for (unsigned size : {0u, 1u, 2u, 10u, length}) {
    std::string buffer(size + kGuard, kUnwritten);
    EXPECT_EQ(os::GetSystemDirectoryPath(&buffer[0], size), length + 1) << "size " << size;
    EXPECT_EQ(Visible(buffer.substr(size)), Visible(std::string(kGuard, kUnwritten)))
        << "size " << size;
  }
}

TEST(SystemDirectory, ExactFitWithTerminator) {
  const unsigned length = sizeof kSystemDirectory - 1;
  std::string buffer(length + 1 + kGuard, kUnwritten);
  EXPECT_EQ(os::GetSystemDirectoryPath(&buffer[0], length + 1), length);
  EXPECT_TRUE(SameIgnoringCase(buffer.substr(0, length), kSystemDirectory));
  EXPECT_EQ(buffer[length], '\0');
}

TEST(ProgramFileName, IsTheFullPathOfTheExecutable) {
  std::string name = FullProgramFileName();
  ASSERT_GT(name.size(), 3u);
  EXPECT_EQ(name.substr(1, 2), ":\\") << name;
  std::string tail = "\\" + fixture::ProgramBaseName();
  ASSERT_GE(name.size(), tail.size());
  EXPECT_EQ(name.substr(name.size() - tail.size()), tail) << name;
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
}

// A name that does not fit: the buffer's size, and the name's first
// characters; nothing lands past the size.
TEST(ProgramFileName, CutToTheBuffer) {
  std::string name = FullProgramFileName();
  ASSERT_GT(name.size(), 10u);
  const unsigned length = static_cast<unsigned>(name.size());
  for (unsigned size : {1u, 2u, 5u, length - 1, length}) {
    std::string buffer(size + kGuard, kUnwritten);
    EXPECT_EQ(os::GetProgramFileName(&buffer[0], size), size) << "size " << size;
    EXPECT_EQ(Visible(buffer.substr(0, size - 1)), Visible(name.substr(0, size - 1)))
        << "size " << size;
    EXPECT_EQ(Visible(buffer.substr(size)), Visible(std::string(kGuard, kUnwritten)))
        << "size " << size;
  }
}

// The cut name is closed by a zero in the buffer's last byte, as Windows
// (Vista and later) closes it and the seam promises. Wine's
// GetModuleFileNameA fills the whole buffer with the name and writes no zero.
TEST(ProgramFileName, CutNameIsClosedByAZero) {
  std::string name = FullProgramFileName();
  ASSERT_GT(name.size(), 10u);
  const unsigned length = static_cast<unsigned>(name.size());
  for (unsigned size : {1u, 5u, length}) {
    std::string buffer(size + kGuard, kUnwritten);
    os::GetProgramFileName(&buffer[0], size);
    EXPECT_EQ(Visible(buffer.substr(size - 1, 1)), Visible(std::string(1, '\0')))
        << "size " << size;
  }
}

TEST(ProgramFileName, ExactFitWithTerminator) {
  std::string name = FullProgramFileName();
  const unsigned length = static_cast<unsigned>(name.size());
  std::string buffer(length + 1 + kGuard, kUnwritten);
  EXPECT_EQ(os::GetProgramFileName(&buffer[0], length + 1), length);
  EXPECT_EQ(Visible(buffer.substr(0, length + 1)), Visible(name + '\0'));
}

TEST(ProgramFileName, BufferOfNoSizeGetsNothing) {
  std::string buffer(kGuard, kUnwritten);
  EXPECT_EQ(os::GetProgramFileName(&buffer[0], 0), 0u);
  EXPECT_EQ(Visible(buffer), Visible(std::string(kGuard, kUnwritten)));
}

}  // namespace
