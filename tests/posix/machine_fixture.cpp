/*
 * Builds a temporary machine tree for a test, points SORVALIN_MACHINE_ROOT at it and takes it down
 * again. The environment variable and the current directory belong to the whole process, so SetUp
 * saves the old directory and TearDown returns to it before deleting the tree. The helpers work on
 * host paths, and running a body unprivileged happens in a forked child, so the test process keeps
 * its own user.
 */
#include "machine_fixture.h"

#include <dirent.h>
#include <ftw.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// A nonzero result stops the nftw walk, so the first entry that cannot be removed ends the
// cleanup.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  chmod(path, 0700);
  return std::remove(path);
}

// Opens the folders below the root to everyone, keeping those that a test
// made read-only so, and sticky ones sticky.
int OpenToEveryone(const char* path, const struct stat* info, int kind, struct FTW*) {
  // For example 0755 becomes 0777 and 01755 becomes 01777, while 0500 becomes 0555.
  if (kind == FTW_D && (info->st_mode & S_IWUSR)) chmod(path, 0777 | (info->st_mode & S_ISVTX));
  if (kind == FTW_D && !(info->st_mode & S_IWUSR)) chmod(path, 0555);
  return 0;
}

constexpr uid_t kNobody = 65534;

}  // namespace

std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* listing = opendir(directory.c_str())) {
    while (struct dirent* entry = readdir(listing)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(listing);
  }
  return names;
}

std::string CaptureStandardError(const std::function<void()>& body) {
  std::fflush(stderr);
  int saved = dup(STDERR_FILENO);
  FILE* file = std::tmpfile();
  if (saved < 0 || !file) return "(standard error not captured)";
  dup2(fileno(file), STDERR_FILENO);
  body();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  // The duplicated descriptor shares its offset with file, so body's output left it at the end.
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  std::string result = real ? real : path;
  std::free(real);
  return result;
}

void MachineTest::SetUp() {
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary && *temporary ? temporary : "/tmp") + "/sorvalin-machine-XXXXXX";
  ASSERT_NE(mkdtemp(&pattern[0]), nullptr) << pattern;
  // Set only once mkdtemp has filled in the pattern, so TearDown walks nothing if that failed.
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
  // FTW_DEPTH empties a folder before it is removed; FTW_PHYS keeps the walk from going through
  // links out of the root.
  if (!root_.empty()) nftw(root_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  unsetenv("SORVALIN_MACHINE_ROOT");
}

void MachineTest::WriteHostFile(const std::string& path, const std::string& bytes) const {
  // The path must contain a slash: without one, the whole name would be made a directory.
  MakeHostDirectory(path.substr(0, path.rfind('/')));
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void MachineTest::MakeHostDirectory(const std::string& path) const {
  // For "/tmp/a/b" this tries "/", "/tmp" and "/tmp/a"; mkdir's failure on those already there is
  // ignored.
  for (size_t slash = 1; slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  mkdir(path.c_str(), 0755);
}

bool MachineTest::Exists(const std::string& path) {
  struct stat info;
  // lstat looks at the link itself, so a dangling link exists too.
  return lstat(path.c_str(), &info) == 0;
}

int MachineTest::RunUnprivileged(const std::function<int()>& body) const {
  if (geteuid() == 0 && nftw(root_.c_str(), OpenToEveryone, 16, FTW_PHYS) != 0) return -1;
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Groups go first, because after setuid the process may no longer change them.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
                           setuid(kNobody) != 0 || geteuid() == 0)) {
      _exit(255);
    }
    // A body result of -1 becomes 255 and reads as "could not be run"; 256 would wrap to 0.
    _exit(body() & 0xFF);
  }
  int status;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  int result = WEXITSTATUS(status);
  return result == 255 ? -1 : result;
}
