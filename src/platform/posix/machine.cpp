// The machine root, held open, and the lookup of names in host directories.
#include "platform/posix/machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/codepage.h"

namespace os {
namespace posix {
namespace {

// The next character of a host name, its case folded; a byte that is no
// UTF-8 reads as itself, above any character, so that it matches only itself.
unsigned NextFolded(const unsigned char** text) {
  size_t length = 0;
  while (length < 4 && (*text)[length]) ++length;
  size_t used;
  unsigned code = DecodeUtf8(*text, length, &used);
  if (code == kReplacementCharacter) {
    code = 0x110000u + **text;
    used = 1;
  }
  *text += used;
  return FoldToLowerCase(code);
}

bool IsDirectoryOrLink(unsigned mode) { return S_ISDIR(mode) || S_ISLNK(mode); }

// Whether an entry read from directory may be the one looked for.
bool Qualifies(int directory, const struct dirent* entry, bool directoriesOnly) {
  if (!directoriesOnly) return true;
  if (entry->d_type == DT_DIR || entry->d_type == DT_LNK) return true;
  if (entry->d_type != DT_UNKNOWN) return false;
  struct stat info;
  return fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         IsDirectoryOrLink(info.st_mode);
}

// Scans directory for the first entry equal to name without regard to case.
bool ScanDirectory(int directory, const char* name, bool directoriesOnly, char* found,
                   size_t size) {
  int listingFd = openat(directory, ".", kDirectoryFlags);
  if (listingFd < 0) return false;
  DIR* listing = fdopendir(listingFd);
  if (!listing) {
    close(listingFd);
    return false;
  }
  bool matched = false;
  while (struct dirent* entry = readdir(listing)) {
    if (!EqualNameNoCase(entry->d_name, name)) continue;
    if (!Qualifies(directory, entry, directoriesOnly)) continue;
    int length = std::snprintf(found, size, "%s", entry->d_name);
    matched = length >= 0 && static_cast<size_t>(length) < size;
    break;
  }
  closedir(listing);
  return matched;
}

// The machine root as last opened, and the path it was opened by.
struct HeldRoot {
  int fd = -1;
  unsigned long device;
  unsigned long inode;
  char path[kHostPathSize];
};

HeldRoot heldRoot;

// Names found by a scan, kept as guesses for the next walk: a name that was
// found equal to the one asked for always is, so a guess that opens now is a
// sound answer; one that does not is scanned for again. They spare a scan of
// the same folder for every name walked through it.
struct FoundName {
  char asked[kHostNameSize];
  char found[kHostNameSize];
};

FoundName foundNames[8];
unsigned nextFoundName;

// openat2 of a folder through no link, with the resolve flags given beside
// those. A kernel, sandbox or emulator without the call says so once; the
// caller's walk one component at a time stands in for it from then on.
int OpenResolved(int directory, const char* path, unsigned long long resolve) {
  static bool missing = false;
  if (missing) {
    errno = ENOSYS;
    return -1;
  }
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = kDirectoryNoFollowFlags;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | resolve;
  int fd = static_cast<int>(syscall(SYS_openat2, directory, path, &how, sizeof how));
  if (fd < 0 && errno == ENOSYS) missing = true;
  return fd;
}

void RememberFound(const char* name, const char* found) {
  if (std::strlen(name) >= kHostNameSize) return;
  FoundName& place = foundNames[nextFoundName++ % 8];
  std::memcpy(place.asked, name, std::strlen(name) + 1);
  std::memcpy(place.found, found, std::strlen(found) + 1);
}

}  // namespace

bool GetMachineRoot(char* buffer, size_t size) {
  const char* root = std::getenv("SORVALIN_MACHINE_ROOT");
  int length;
  if (root && *root) {
    length = std::snprintf(buffer, size, "%s", root);
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return false;
    length = std::snprintf(buffer, size, "%s/.sorvalin", home);
  }
  return length > 0 && static_cast<size_t>(length) < size;
}

bool AppendComponent(char* buffer, size_t size, const char* name, size_t length) {
  size_t used = std::strlen(buffer);
  bool slash = used == 0 || buffer[used - 1] != '/';
  if (used + (slash ? 1 : 0) + length >= size) return false;
  if (slash) buffer[used++] = '/';
  std::memcpy(buffer + used, name, length);
  buffer[used + length] = '\0';
  return true;
}

bool EqualNameNoCase(const char* a, const char* b) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  while (*p && *q) {
    if (NextFolded(&p) != NextFolded(&q)) return false;
  }
  return *p == *q;
}

bool FindEntry(char* directory, size_t size, const char* name, bool directoriesOnly) {
  size_t base = std::strlen(directory);
  if (!AppendComponent(directory, size, name, std::strlen(name))) return false;
  struct stat info;
  if (lstat(directory, &info) == 0 && (!directoriesOnly || IsDirectoryOrLink(info.st_mode))) {
    return true;
  }
  directory[base] = '\0';
  int fd = open(base ? directory : "/", kDirectoryFlags);
  if (fd < 0) return false;
  char found[kHostNameSize];
  bool matched = ScanDirectory(fd, name, directoriesOnly, found, sizeof found) &&
                 AppendComponent(directory, size, found, std::strlen(found));
  close(fd);
  return matched;
}

bool FindEntryAt(int directory, const char* name, bool directoriesOnly, char* found, size_t size) {
  struct stat info;
  if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      (!directoriesOnly || IsDirectoryOrLink(info.st_mode))) {
    int length = std::snprintf(found, size, "%s", name);
    return length >= 0 && static_cast<size_t>(length) < size;
  }
  return ScanDirectory(directory, name, directoriesOnly, found, size);
}

int OpenDirectoryAt(int directory, const char* name, bool followLinks, char* found, size_t size) {
  int flags = followLinks ? kDirectoryFlags : kDirectoryNoFollowFlags;
  int fd = openat(directory, name, flags);
  char entry[kHostNameSize];
  const char* opened = name;
  if (fd < 0) {
    if (errno == EACCES) return -1;
    const char* guess = GuessFor(name);
    if (guess && (fd = openat(directory, guess, flags)) >= 0) {
      opened = guess;
    } else {
      if (!FindEntryAt(directory, name, true, entry, sizeof entry) ||
          std::strcmp(entry, name) == 0) {
        return -1;
      }
      fd = openat(directory, entry, flags);
      opened = entry;
      if (fd >= 0) RememberFound(name, entry);
    }
  }
  if (fd >= 0 && found) {
    int length = std::snprintf(found, size, "%s", opened);
    if (length < 0 || static_cast<size_t>(length) >= size) {
      close(fd);
      return -1;
    }
  }
  return fd;
}

int OpenPathFolderAt(int directory, const char* name, bool followLinks) {
  int flags = followLinks ? kDirectoryFlags : kDirectoryNoFollowFlags;
  int fd = openat(directory, name, flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  const char* guess = GuessFor(name);
  if (guess && (fd = openat(directory, guess, flags)) >= 0) return fd;
  char entry[kHostNameSize];
  if (!ScanDirectory(directory, name, true, entry, sizeof entry)) return -1;
  fd = openat(directory, entry, flags);
  if (fd >= 0) RememberFound(name, entry);
  return fd;
}

int OpenExactDirectoryAt(int directory, const char* name, bool create) {
  int fd = openat(directory, name, kDirectoryNoFollowFlags);
  if (fd >= 0 || !create || errno != ENOENT) return fd;
  if (mkdirat(directory, name, 0777) != 0 && errno != EEXIST) return -1;
  return openat(directory, name, kDirectoryNoFollowFlags);
}

int OpenBelow(int directory, const char* relative) {
  return OpenResolved(directory, relative, RESOLVE_BENEATH);
}

int OpenMachineFolder(const char* relative) {
  // The root path last found to hold a link itself, whose folders are opened
  // below the root held open from then on.
  static char linkedRoot[kHostPathSize];
  char path[kHostPathSize];
  if (!GetMachineRoot(path, sizeof path)) return -1;
  size_t rootLength = std::strlen(path);
  bool linked = std::strcmp(path, linkedRoot) == 0;
  if (!linked && AppendComponent(path, sizeof path, relative, std::strlen(relative))) {
    int fd = OpenResolved(AT_FDCWD, path, 0);
    if (fd >= 0 || (errno != ELOOP && errno != ENOSYS)) return fd;
  }
  int root = MachineRootDirectory();
  int fd = root < 0 ? -1 : OpenBelow(root, relative);
  if (fd >= 0 && !linked) {
    // Below the root the path held no link: it was the root's own.
    path[rootLength] = '\0';
    std::memcpy(linkedRoot, path, rootLength + 1);
  }
  return fd;
}

const char* GuessFor(const char* name) {
  for (const FoundName& guess : foundNames) {
    if (guess.found[0] && std::strcmp(guess.asked, name) == 0) return guess.found;
  }
  return nullptr;
}

int MachineRootDirectory(unsigned long* device, unsigned long* inode) {
  char path[kHostPathSize];
  if (!GetMachineRoot(path, sizeof path)) return -1;
  // One stat proves the held folder still the one the path names.
  struct stat info;
  bool found = stat(path, &info) == 0;
  if (heldRoot.fd >= 0 && (!found || std::strcmp(heldRoot.path, path) != 0 ||
                           static_cast<unsigned long>(info.st_dev) != heldRoot.device ||
                           static_cast<unsigned long>(info.st_ino) != heldRoot.inode)) {
    close(heldRoot.fd);
    heldRoot.fd = -1;
  }
  if (heldRoot.fd < 0) {
    if (!found) return -1;
    int fd = open(path, kDirectoryFlags);
    if (fd < 0 || fstat(fd, &info) != 0) {
      if (fd >= 0) close(fd);
      return -1;
    }
    heldRoot.fd = fd;
    heldRoot.device = static_cast<unsigned long>(info.st_dev);
    heldRoot.inode = static_cast<unsigned long>(info.st_ino);
    std::memcpy(heldRoot.path, path, std::strlen(path) + 1);
  }
  if (device) *device = heldRoot.device;
  if (inode) *inode = heldRoot.inode;
  return heldRoot.fd;
}

}  // namespace posix
}  // namespace os
