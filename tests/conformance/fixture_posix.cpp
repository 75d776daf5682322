// The conformance fixture on the emulated machine: a fresh machine root per
// test program, named by SORVALIN_MACHINE_ROOT before the first seam call.
// Scratch files live in <root>/drive_c/scratch (C:\scratch), scratch keys in
// <root>/registry/HKEY_LOCAL_MACHINE/Software/SorvalinConformance. Keys and
// values are made through the machine's own registry layer, so that they are
// stored as it stores them; whether they exist is looked up on the host.
// Names are ANSI, as the seam takes them: on the host, a file's name is its
// UTF-8 form, a key's its escaped form.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixture.h"
#include "platform/posix/codepage.h"
#include "platform/posix/registry.h"

namespace fixture {
namespace {

const char kScratchFolder[] = "C:\\scratch";
const char kScratchKey[] = "Software\\SorvalinConformance";

std::string root;  // the machine root, a host path
std::string previous_directory;

// A relative Windows name as a host path: each name between backslashes in
// the host form the machine gives it.
std::string HostName(const std::string& name, bool key) {
  std::string host;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    if (end == std::string::npos) end = name.size();
    char part[1024];
    bool made = key ? os::posix::EscapeKeyName(name.data() + start, end - start, part, sizeof part)
                    : os::posix::AnsiToUtf8(name.data() + start, end - start, part, sizeof part);
    host += (host.empty() ? "" : "/") + std::string(made ? part : "");
    start = end + 1;
  }
  return host;
}

std::string HostFile(const std::string& name) {
  return root + "/drive_c/scratch/" + HostName(name, false);
}

std::string HostKey(const std::string& name) {
  std::string key = root + "/registry/HKEY_LOCAL_MACHINE/" + HostName(kScratchKey, true);
  return name.empty() ? key : key + "/" + HostName(name, true);
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

bool SetUpMachine() {
  const char* temporary = std::getenv("TMPDIR");
  std::string folder =
      std::string(temporary && *temporary ? temporary : "/tmp") + "/sorvalin-conformance-XXXXXX";
  if (!mkdtemp(&folder[0])) return false;
  root = folder;
  if (setenv("SORVALIN_MACHINE_ROOT", root.c_str(), 1) != 0) return false;
  for (const char* directory : {"/drive_c", "/drive_c/windows", "/drive_c/windows/system32",
                                "/drive_c/scratch", "/registry", "/registry/HKEY_LOCAL_MACHINE"}) {
    if (mkdir((root + directory).c_str(), 0755) != 0) return false;
  }
  return MakeKey("");
}

void TearDownMachine() {
  if (!root.empty()) nftw(root.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string FilePath(const std::string& name) { return std::string(kScratchFolder) + "\\" + name; }

bool MakeFile(const std::string& name, const std::string& bytes) {
  std::FILE* file = std::fopen(HostFile(name).c_str(), "wb");
  if (!file) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

bool MakeFolder(const std::string& name) { return mkdir(HostFile(name).c_str(), 0755) == 0; }

// Wine's read-only attribute: no write permission bit set.
bool MakeReadOnly(const std::string& name) { return chmod(HostFile(name).c_str(), 0444) == 0; }

bool FileExists(const std::string& name) {
  struct stat info;
  return lstat(HostFile(name).c_str(), &info) == 0;
}

bool EnterScratchFolder() {
  char directory[4096];
  if (!getcwd(directory, sizeof directory)) return false;
  previous_directory = directory;
  return chdir(HostFile("").c_str()) == 0;
}

void LeaveScratchFolder() {
  if (!previous_directory.empty()) (void)!chdir(previous_directory.c_str());
}

std::string KeyPath(const std::string& name) {
  return name.empty() ? kScratchKey : std::string(kScratchKey) + "\\" + name;
}

bool MakeKey(const std::string& name) {
  return os::posix::CreateMachineKey(KeyPath(name).c_str()) == 0;
}

bool SetKeyValue(const std::string& key, const std::string& value_name, const std::string& data) {
  return os::posix::SetMachineValue(KeyPath(key).c_str(), value_name.c_str(), data.c_str()) == 0;
}

bool KeyExists(const std::string& name) {
  struct stat info;
  return lstat(HostKey(name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ProgramBaseName() { return "conformance_test"; }

}  // namespace fixture
