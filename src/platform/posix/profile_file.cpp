// ReadProfileString: finds the profile file as Wine's PROFILE_Open does and
// keeps the last file read open while the file (device, inode, size,
// modification and change times) is unchanged. The table of the last key
// list is kept with the path it was read from: the lookups of its keys' values
// there answer from it, from the version the list read, whatever happened to
// the file since (rewritten in place, replaced, truncated, removed), and
// without reading it. Every other lookup reads the file again from its start,
// its encoding too: nothing read before, no byte and no offset, is taken for
// what the file holds now.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/machine.h"
#include "platform/posix/paths.h"
#include "platform/posix/profile.h"
#include "platform/posix/profile_internal.h"

namespace os {
namespace posix {
namespace {

struct CachedProfile {
  bool valid;
  char host[kHostPathSize];
  struct stat info;
  Profile profile;
};

// Kept for the life of the process, in storage of their own: no lookup
// allocates, whatever the file holds.
constexpr size_t kWindowSize = 64 * 1024;
CachedProfile cache = {false, {}, {}, {}};
unsigned char cacheWindow[kWindowSize];
ProfileTable cacheTable;
char tableHost[kHostPathSize];  // the file whose key list cacheTable holds
Profile emptyProfile;
unsigned char emptyWindow[4];
unsigned loads;
ProfileStatHook statHook = nullptr;

Profile* EmptyProfile() {
  OpenProfile(nullptr, -1, 0, emptyWindow, sizeof emptyWindow, &emptyProfile);
  return &emptyProfile;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// What stat says of a file, as a test's hook sees it; false when it fails.
bool StatFile(const char* host, int file, struct stat* info) {
  int result = file >= 0 ? fstat(file, info) : stat(host, info);
  if (result != 0) return false;
  if (statHook) statHook(info);
  return true;
}

// The cached file, to be read again from its start.
Profile* Reopened() {
  OpenProfile(nullptr, cache.profile.file, static_cast<size_t>(cache.info.st_size), cacheWindow,
              sizeof cacheWindow, &cache.profile);
  return &cache.profile;
}

// The profile of the file at host, from the cache when it is unchanged. The
// file is opened without waiting (a FIFO without a writer opens at once) and
// only a regular file is read: a FIFO, a device, a socket or a folder reads
// as an empty file, at once, and so does a file of 4 GiB or more. Links are
// followed, as Wine follows them.
Profile* LoadProfile(const char* host) {
  struct stat info;
  // The file of the cache, unchanged: no need to open it again.
  if (cache.valid && std::strcmp(cache.host, host) == 0 && StatFile(host, -1, &info) &&
      SameFile(cache.info, info)) {
    return Reopened();
  }
  int file = open(host, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return errno == ENXIO ? EmptyProfile() : nullptr;  // ENXIO: a socket
  if (!StatFile(host, file, &info)) {
    close(file);
    return nullptr;
  }
  bool large = static_cast<unsigned long long>(info.st_size) >= kProfileSizeLimit;
  if (!S_ISREG(info.st_mode) || large) {
    close(file);
    return EmptyProfile();
  }
  if (cache.valid && std::strcmp(cache.host, host) == 0 && SameFile(cache.info, info)) {
    close(file);
    return Reopened();
  }
  // The file stays open, read again by each lookup; the last file's closes.
  if (cache.valid) close(cache.profile.file);
  cache.profile.file = file;
  std::snprintf(cache.host, sizeof cache.host, "%s", host);
  cache.info = info;
  cache.valid = true;
  ++loads;
  return Reopened();
}

// A bare file name is looked for in the Windows directory, as Wine does.
int ResolveProfilePath(const char* file, char* host, size_t size) {
  if (!file) file = "win.ini";
  bool relative = file[0] != '\\' && file[0] != '/' && !(file[0] && file[1] == ':');
  if (relative && !std::strpbrk(file, "\\/")) {
    char path[kMaxWindowsPath * 2];
    int length = std::snprintf(path, sizeof path, "C:\\windows\\%s", file);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) return kResolvedInvalid;
    return ResolveWindowsPath(path, host, size);
  }
  return ResolveWindowsPath(file, host, size);
}

// Whether the path, as resolved, names the file whose key list the table
// holds: a file there now, or one removed since, whose name is resolved as
// it was asked (ASCII case aside, as the name that was found).
bool IsTableFile(int found, const char* host) {
  return (found == kResolvedFound || found == kResolvedLastMissing) &&
         strcasecmp(host, tableHost) == 0;
}

// The key list about to be read from the file at host fills the table.
void KeepTableOf(const char* host, Profile* profile) {
  if (profile != &cache.profile) return;
  profile->table = &cacheTable;
  std::snprintf(tableHost, sizeof tableHost, "%s", host);
}

}  // namespace

unsigned ProfileFileLoads() { return loads; }

void SetProfileStatHookForTesting(ProfileStatHook hook) { statHook = hook; }

}  // namespace posix

unsigned ReadProfileString(const char* section, const char* key, const char* fallback, char* buffer,
                           unsigned size, const char* file) {
  char host[posix::kHostPathSize];
  posix::Profile* profile = nullptr;
  int found = posix::ResolveProfilePath(file, host, sizeof host);
  unsigned placed;
  if (posix::IsTableFile(found, host) &&
      posix::AnswerFromTable(&posix::cacheTable, section, key, fallback, buffer, size, &placed)) {
    return placed;
  }
  // A key list, whatever it finds, replaces the table of the last.
  if (section && !key) posix::cacheTable.valid = false;
  switch (found) {
    case posix::kResolvedFound:
      profile = posix::LoadProfile(host);
      if (profile && section && !key) posix::KeepTableOf(host, profile);
      break;
    case posix::kResolvedLastMissing:
    case posix::kResolvedDevice:
      profile = posix::EmptyProfile();
      break;
    default:
      break;
  }
  int access = profile ? posix::kProfileOpened : posix::kProfileOpenFailed;
  return posix::QueryProfile(profile ? profile : posix::EmptyProfile(), access, section, key,
                             fallback, buffer, size);
}

}  // namespace os
