// Key paths: keys are found from the hive one directory at a time, never
// through a link, and walked to anew for every key: no folder below the
// machine root is kept from one call to the next. A deletion walks to its
// key's parent again before each step that cannot be undone (ParentInPlace).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/machine.h"
#include "platform/posix/registry_internal.h"

namespace os {
namespace posix {
namespace {

bool GetHiveRoot(char* host, size_t size) {
  return GetMachineRoot(host, size) && AppendComponent(host, size, "registry", 8) &&
         AppendComponent(host, size, "HKEY_LOCAL_MACHINE", 18);
}

// The folder of the first count names of the key path, below the machine
// root, as written or (with guesses) as scans last found them; false when it
// does not fit.
bool KeyFolder(const char* subkey, size_t count, bool guesses, char* relative, size_t size) {
  int used = std::snprintf(relative, size, "registry/HKEY_LOCAL_MACHINE");
  if (used < 0 || static_cast<size_t>(used) >= size) return false;
  const char* name;
  size_t length;
  for (size_t i = 0; i < count && NextName(&subkey, &name, &length); ++i) {
    char escaped[kEscapedNameSize];
    if (!EscapeKeyName(name, length, escaped, sizeof escaped)) return false;
    const char* guess = guesses ? GuessFor(escaped) : nullptr;
    const char* host = guess ? guess : escaped;
    if (!AppendComponent(relative, size, host, std::strlen(host))) return false;
  }
  return true;
}

}  // namespace

bool NextName(const char** cursor, const char** name, size_t* length) {
  const char* p = *cursor;
  while (*p == '\\') ++p;
  if (!*p) return false;
  *name = p;
  while (*p && *p != '\\') ++p;
  *length = static_cast<size_t>(p - *name);
  *cursor = p;
  return true;
}

long CountNames(const char* subkey, size_t* count) {
  if (!subkey) return kErrorInvalidParameter;
  if (subkey[0] == '\\') return kErrorBadPathname;
  *count = 0;
  const char* name;
  size_t length;
  while (NextName(&subkey, &name, &length)) {
    if (length > kMaxKeyName) return kErrorInvalidParameter;
    ++*count;
  }
  return kErrorSuccess;
}

void LastName(const char* subkey, const char** name, size_t* length) {
  *name = subkey;
  *length = 0;
  const char* next;
  size_t nextLength;
  while (NextName(&subkey, &next, &nextLength)) {
    *name = next;
    *length = nextLength;
  }
}

int OpenHive(bool create) {
  int root = MachineRootDirectory();
  if (root < 0) return -1;
  int registry = OpenExactDirectoryAt(root, "registry", create);
  if (registry < 0) return -1;
  int hive = OpenExactDirectoryAt(registry, "HKEY_LOCAL_MACHINE", create);
  close(registry);
  return hive;
}

int OpenKeyPath(const char* subkey, size_t count, bool create, char* host, size_t size) {
  if (host && !GetHiveRoot(host, size)) return -1;
  int fd = OpenHive(create);
  const char* name;
  size_t length;
  for (size_t i = 0; fd >= 0 && i < count && NextName(&subkey, &name, &length); ++i) {
    char escaped[kEscapedNameSize], found[kHostNameSize];
    int next = -1;
    if (EscapeKeyName(name, length, escaped, sizeof escaped)) {
      next = OpenDirectoryAt(fd, escaped, false, found, sizeof found);
      if (next < 0 && create && mkdirat(fd, escaped, 0777) == 0) {
        next = OpenDirectoryAt(fd, escaped, false, found, sizeof found);
      }
    }
    if (next >= 0 && host && !AppendComponent(host, size, found, std::strlen(found))) {
      close(next);
      next = -1;
    }
    close(fd);
    fd = next;
  }
  return fd;
}

// Its folder is opened in one call when the names as written, or as last
// found, lead to it; else walked to one key at a time.
int OpenKeyParent(const char* subkey, size_t count) {
  int root = MachineRootDirectory();
  if (root < 0) return -1;
  char exact[kHostPathSize], guessed[kHostPathSize];
  if (KeyFolder(subkey, count - 1, false, exact, sizeof exact)) {
    int fd = OpenBelow(root, exact);
    if (fd >= 0) return fd;
    if (KeyFolder(subkey, count - 1, true, guessed, sizeof guessed) &&
        std::strcmp(exact, guessed) != 0 && (fd = OpenBelow(root, guessed)) >= 0) {
      return fd;
    }
  }
  return OpenKeyPath(subkey, count - 1, false, nullptr, 0);
}

namespace {

// The parent's folder by the host names that scans last found for the key
// path, in one call; -1 when no scan found one, or when it does not open.
int OpenGuessedParent(const char* subkey, size_t count) {
  int root = MachineRootDirectory();
  char exact[kHostPathSize], guessed[kHostPathSize];
  if (root < 0 || !KeyFolder(subkey, count - 1, false, exact, sizeof exact) ||
      !KeyFolder(subkey, count - 1, true, guessed, sizeof guessed) ||
      std::strcmp(exact, guessed) == 0) {
    return -1;
  }
  return OpenBelow(root, guessed);
}

// Whether fd (closed here) is the parent's folder.
bool IsParentFolder(const KeyParent& parent, int fd) {
  struct stat info;
  bool same = fd >= 0 && fstat(fd, &info) == 0 && info.st_dev == parent.device &&
              info.st_ino == parent.inode;
  if (fd >= 0) close(fd);
  return same;
}

}  // namespace

// The walk names the folder as it is at the time of the walk: between it and
// the step that follows, the parent may still be moved out. No descriptor
// can close that window of one step; what the check does is keep a parent
// moved away from being emptied there for longer than that one step. The
// names last found are tried first: any walk from the root that ends at the
// parent shows it below the root.
bool ParentInPlace(KeyParent* parent) {
  if (parent->movedOut) return false;
  bool same = IsParentFolder(*parent, OpenGuessedParent(parent->subkey, parent->count)) ||
              IsParentFolder(*parent, OpenKeyParent(parent->subkey, parent->count));
  if (!same) parent->movedOut = true;
  return same;
}

}  // namespace posix
}  // namespace os
