// Registry keys as directories, deleted as RegDeleteKeyA deletes them.
#include "platform/posix/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/codepage.h"
#include "platform/posix/machine.h"

namespace os {
namespace posix {
namespace {

constexpr size_t kMaxKeyName = 255;
constexpr size_t kEscapedNameSize = kMaxKeyName * 3 + 1;

bool GetHiveRoot(char* host, size_t size) {
  return GetMachineRoot(host, size) && AppendComponent(host, size, "registry", 8) &&
         AppendComponent(host, size, "HKEY_LOCAL_MACHINE", 18);
}

// Takes the next name of a key path; false at its end. Empty names vanish.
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

bool IsDirectory(const char* host) {
  struct stat info;
  return stat(host, &info) == 0 && S_ISDIR(info.st_mode);
}

// Walks the key path from the hive root; with create, makes missing keys.
long WalkKeyPath(const char* subkey, char* host, size_t size, bool create) {
  if (!subkey) return kErrorInvalidParameter;
  if (subkey[0] == '\\') return kErrorBadPathname;
  if (!GetHiveRoot(host, size)) return kErrorFileNotFound;
  if (create && !IsDirectory(host)) {
    char parent[kHostPathSize];
    std::snprintf(parent, sizeof parent, "%s", host);
    *std::strrchr(parent, '/') = '\0';
    mkdir(parent, 0777);
    mkdir(host, 0777);
  }
  if (!IsDirectory(host)) return kErrorFileNotFound;
  const char* cursor = subkey;
  const char* name;
  size_t length;
  while (NextName(&cursor, &name, &length)) {
    char escaped[kEscapedNameSize];
    if (length > kMaxKeyName || !EscapeKeyName(name, length, escaped, sizeof escaped)) {
      return kErrorInvalidParameter;
    }
    if (!FindEntry(host, size, escaped, true)) {
      if (!create || !AppendComponent(host, size, escaped, std::strlen(escaped)) ||
          mkdir(host, 0777) != 0) {
        return kErrorFileNotFound;
      }
    }
    if (!IsDirectory(host)) return kErrorFileNotFound;
  }
  return kErrorSuccess;
}

bool HasSubkeys(const char* host) {
  DIR* listing = opendir(host);
  if (!listing) return true;
  bool found = false;
  while (struct dirent* entry = readdir(listing)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    struct stat info;
    if (fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
      found = true;
    }
    if (found) break;
  }
  closedir(listing);
  return found;
}

bool RemoveValues(const char* host) {
  DIR* listing = opendir(host);
  if (!listing) return false;
  bool removed = true;
  while (struct dirent* entry = readdir(listing)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    if (unlinkat(dirfd(listing), entry->d_name, 0) != 0) removed = false;
  }
  closedir(listing);
  return removed;
}

}  // namespace

bool EscapeKeyName(const char* name, size_t length, char* out, size_t size) {
  size_t used = 0;
  bool dots = (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    char encoded[4];
    size_t n;
    if (c == '%' || c == '/' || (dots && c == '.')) {
      n = static_cast<size_t>(std::snprintf(encoded, sizeof encoded, "%%%02X", c));
    } else {
      n = EncodeUtf8(AnsiToUnicode(c), encoded);
    }
    if (used + n >= size) return false;
    std::memcpy(out + used, encoded, n);
    used += n;
  }
  if (used >= size) return false;
  out[used] = '\0';
  return used > 0;
}

long FindMachineKey(const char* subkey, char* host, size_t size) {
  return WalkKeyPath(subkey, host, size, false);
}

long CreateMachineKey(const char* subkey, char* host, size_t size) {
  char local[kHostPathSize];
  long result = WalkKeyPath(subkey, local, sizeof local, true);
  if (result == kErrorSuccess && host) std::snprintf(host, size, "%s", local);
  return result;
}

long SetMachineValue(const char* subkey, const char* name, const char* data) {
  char host[kHostPathSize];
  long result = CreateMachineKey(subkey, host, sizeof host);
  if (result != kErrorSuccess) return result;
  char escaped[kEscapedNameSize] = "%";
  if (*name && !EscapeKeyName(name, std::strlen(name), escaped, sizeof escaped)) {
    return kErrorInvalidParameter;
  }
  if (!AppendComponent(host, sizeof host, escaped, std::strlen(escaped))) {
    return kErrorInvalidParameter;
  }
  int file = open(host, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  if (file < 0) return kErrorAccessDenied;
  size_t length = std::strlen(data);
  bool written = write(file, data, length) == static_cast<ssize_t>(length);
  close(file);
  return written ? kErrorSuccess : kErrorAccessDenied;
}

}  // namespace posix

long DeleteMachineKey(const char* subkey) {
  char host[posix::kHostPathSize];
  long result = posix::FindMachineKey(subkey, host, sizeof host);
  if (result != kErrorSuccess) return result;
  struct stat info;
  if (lstat(host, &info) != 0) return kErrorFileNotFound;
  const char* rest = subkey;
  while (*rest == '\\') ++rest;
  if (!*rest || S_ISLNK(info.st_mode) || posix::HasSubkeys(host)) return kErrorAccessDenied;
  if (!posix::RemoveValues(host) || rmdir(host) != 0) return kErrorAccessDenied;
  return kErrorSuccess;
}

}  // namespace os
