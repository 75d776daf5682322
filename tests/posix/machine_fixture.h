// A throwaway machine root for each test: a temporary directory named by
// SORVALIN_MACHINE_ROOT, with drive_c/windows/system32 made, and the current
// directory moved into it for the test's duration.
#ifndef SORVALIN_TESTS_POSIX_MACHINE_FIXTURE_H
#define SORVALIN_TESTS_POSIX_MACHINE_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Host path below the root.
  std::string Host(const std::string& relative) const { return root_ + "/" + relative; }
  // Writes a host file (parents made) with exactly these bytes.
  void WriteHostFile(const std::string& path, const std::string& bytes) const;
  void MakeHostDirectory(const std::string& path) const;
  static bool Exists(const std::string& path);
  // Runs body in a child process as a user whom file modes bind: the test's
  // own user, or nobody when the test runs as root (then the root and every
  // folder a test makes are opened to everyone first). body's result (0 to
  // 254), or -1 when it could not be run so.
  int RunUnprivileged(const std::function<int()>& body) const;

  std::string root_;
  std::string old_directory_;
};

// The entries of a host directory other than "." and ".."; none when it
// cannot be read.
std::set<std::string> Entries(const std::string& directory);

// Runs body with standard error going to a file; what body wrote there.
std::string CaptureStandardError(const std::function<void()>& body);

// The path with its links resolved, as the system names the folder it ends
// in; the path itself when that cannot be had.
std::string RealPath(const std::string& path);

// Bytes of a literal, NULs included.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

#endif  // SORVALIN_TESTS_POSIX_MACHINE_FIXTURE_H
