#include "machine_fixture.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  chmod(path, 0700);
  return std::remove(path);
}

}  // namespace

void MachineTest::SetUp() {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary && *temporary ? temporary : "/tmp") + "/sorvalin-machine-XXXXXX";
  ASSERT_NE(mkdtemp(&pattern[0]), nullptr) << pattern;
  root_ = pattern;
  setenv("SORVALIN_MACHINE_ROOT", root_.c_str(), 1);
  MakeHostDirectory(Host("drive_c/windows/system32"));
  MakeHostDirectory(Host("work"));
  char directory[PATH_MAX];
  ASSERT_NE(getcwd(directory, sizeof directory), nullptr);
  old_directory_ = directory;
  ASSERT_EQ(chdir(Host("work").c_str()), 0);
}

void MachineTest::TearDown() {
  if (!old_directory_.empty()) (void)chdir(old_directory_.c_str());
  if (!root_.empty()) nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  unsetenv("SORVALIN_MACHINE_ROOT");
}

void MachineTest::WriteHostFile(const std::string& path, const std::string& bytes) const {
  MakeHostDirectory(path.substr(0, path.rfind('/')));
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void MachineTest::MakeHostDirectory(const std::string& path) const {
  for (size_t slash = 1; slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  mkdir(path.c_str(), 0755);
}

bool MachineTest::Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}
