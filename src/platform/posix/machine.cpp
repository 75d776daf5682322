// The machine root and the lookup of names in host directories.
#include "platform/posix/machine.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace os {
namespace posix {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool IsDirectoryOrLink(const char* path) {
  struct stat info;
  if (lstat(path, &info) != 0) return false;
  return S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode);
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

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  return *a == *b;
}

bool FindEntry(char* directory, size_t size, const char* name, bool directories_only) {
  size_t base = std::strlen(directory);
  if (!AppendComponent(directory, size, name, std::strlen(name))) return false;
  struct stat info;
  if (lstat(directory, &info) == 0 && (!directories_only || IsDirectoryOrLink(directory))) {
    return true;
  }
  directory[base] = '\0';
  DIR* listing = opendir(base ? directory : "/");
  if (!listing) return false;
  bool found = false;
  while (struct dirent* entry = readdir(listing)) {
    if (!EqualNoCase(entry->d_name, name)) continue;
    if (!AppendComponent(directory, size, entry->d_name, std::strlen(entry->d_name))) break;
    if (!directories_only || IsDirectoryOrLink(directory)) {
      found = true;
      break;
    }
    directory[base] = '\0';
  }
  closedir(listing);
  if (!found) directory[base] = '\0';
  return found;
}

}  // namespace posix
}  // namespace os
