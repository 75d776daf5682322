// Windows path resolution, normalised as Windows normalises a path: both
// slashes separate, empty and "." components vanish, ".." goes up (never above
// a drive's root), a directory's name loses one trailing dot and the last
// component all its trailing dots and spaces.
#include "platform/posix/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/codepage.h"
#include "platform/posix/machine.h"

namespace os {
namespace posix {
namespace {

constexpr size_t kMaxComponents = kMaxWindowsPath / 2 + 1;

struct Component {
  const char* text;
  size_t length;
};

struct WindowsPath {
  Component parts[kMaxComponents];
  size_t count;
  bool directory_expected;  // the path ends in a separator
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDot(const char* text, size_t length) { return length == 1 && text[0] == '.'; }

bool IsDotDot(const char* text, size_t length) {
  return length == 2 && text[0] == '.' && text[1] == '.';
}

bool HasInvalidCharacter(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || std::strchr("*?\"<>|:", c)) return true;
  }
  return false;
}

bool MatchesNoCase(const char* text, const char* name, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != name[i]) return false;
  }
  return true;
}

// Drops the last host component, never going above floor characters.
void GoUp(char* host, size_t floor) {
  size_t length = std::strlen(host);
  if (length <= floor) return;
  while (length > floor && host[length - 1] != '/') --length;
  if (length > floor) --length;
  host[length] = '\0';
}

// Sets host to the directory the path starts from; *rest to what follows.
bool StartPath(const char* path, char* host, size_t size, const char** rest, size_t* floor) {
  host[0] = '\0';
  *floor = 0;
  *rest = path;
  if (path[0] && path[1] == ':') {
    char drive = static_cast<char>(path[0] | 0x20);
    *rest = path + 2;
    if (drive == 'c') {
      if (!GetMachineRoot(host, size) || !AppendComponent(host, size, "drive_c", 7)) return false;
      *floor = std::strlen(host);
      return true;
    }
    if (drive != 'z') return false;
    if (IsSeparator(path[2])) return true;
  } else if (IsSeparator(path[0])) {
    return !IsSeparator(path[1]);  // "\\server\share" has no host form
  }
  if (!getcwd(host, size)) return false;
  if (std::strcmp(host, "/") == 0) host[0] = '\0';
  return true;
}

// Splits the path into its normalised components; ".." beyond them climbs
// the start directory in host.
bool SplitPath(const char* rest, WindowsPath* path, char* host, size_t floor) {
  path->count = 0;
  path->directory_expected = false;
  const char* p = rest;
  while (*p) {
    while (IsSeparator(*p)) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !IsSeparator(*p)) ++p;
    size_t length = static_cast<size_t>(p - start);
    bool last = *p == '\0';
    if (IsDot(start, length)) continue;
    if (IsDotDot(start, length)) {
      if (path->count > 0) {
        --path->count;
      } else {
        GoUp(host, floor);
      }
      continue;
    }
    if (!last && start[length - 1] == '.') {
      --length;
    } else if (last) {
      while (length > 0 && (start[length - 1] == '.' || start[length - 1] == ' ')) --length;
      if (length == 0) continue;
    }
    if (IsDot(start, length) || IsDotDot(start, length)) return false;
    if (HasInvalidCharacter(start, length)) return false;
    if (path->count == kMaxComponents) return false;
    path->parts[path->count++] = Component{start, length};
  }
  size_t end = std::strlen(rest);
  path->directory_expected = end > 0 && IsSeparator(rest[end - 1]);
  return true;
}

bool IsDirectory(const char* host) {
  struct stat info;
  return stat(host[0] ? host : "/", &info) == 0 && S_ISDIR(info.st_mode);
}

int MatchComponents(const WindowsPath& path, char* host, size_t size) {
  if (!IsDirectory(host)) return kPathNoDirectory;
  for (size_t i = 0; i < path.count; ++i) {
    char name[kMaxWindowsPath * 3 + 1];
    if (!AnsiToUtf8(path.parts[i].text, path.parts[i].length, name, sizeof name)) {
      return kPathInvalid;
    }
    bool last = i + 1 == path.count;
    if (!FindEntry(host, size, name, false)) {
      if (!last) return kPathNoDirectory;
      return AppendComponent(host, size, name, std::strlen(name)) ? kPathMissing : kPathInvalid;
    }
    if ((!last || path.directory_expected) && !IsDirectory(host)) return kPathNoDirectory;
  }
  return kPathFound;
}

}  // namespace

bool IsDosDeviceName(const char* path) {
  if (IsSeparator(path[0]) && IsSeparator(path[1])) return false;
  long end = static_cast<long>(std::strlen(path)) - 1;
  while (end >= 0 && path[end] == ':') --end;
  long start = end;
  for (; start >= 0; --start) {
    if (IsSeparator(path[start])) break;
    if (path[start] == ':' && path[start + 1] != '.') break;
  }
  ++start;
  if (const char* dot = std::strchr(path + start, '.')) {
    end = static_cast<long>(dot - path) - 1;
    if (end >= 0 && path[end] == ':') --end;
  }
  while (end >= 0 && path[end] == ' ') --end;
  const char* name = path + start;
  long length = end - start + 1;
  if (length == 3) {
    return MatchesNoCase(name, "AUX", 3) || MatchesNoCase(name, "CON", 3) ||
           MatchesNoCase(name, "NUL", 3) || MatchesNoCase(name, "PRN", 3);
  }
  if (length == 4 && (MatchesNoCase(name, "COM", 3) || MatchesNoCase(name, "LPT", 3))) {
    return name[3] >= '1' && name[3] <= '9';
  }
  return false;
}

int ResolveWindowsPath(const char* path, char* host, size_t size) {
  if (!path || !*path || std::strlen(path) > kMaxWindowsPath) return kPathInvalid;
  if (IsDosDeviceName(path)) return kPathDevice;
  const char* rest;
  size_t floor;
  if (!StartPath(path, host, size, &rest, &floor)) return kPathInvalid;
  WindowsPath windows_path;
  if (!SplitPath(rest, &windows_path, host, floor)) return kPathInvalid;
  return MatchComponents(windows_path, host, size);
}

}  // namespace posix
}  // namespace os
