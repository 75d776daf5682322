// Windows path resolution, normalised as Windows normalises a path: both
// slashes separate, empty and "." components vanish, ".." goes up (never above
// a drive's root), a directory's name loses one trailing dot and the last
// component all its trailing dots and spaces.
//
// A path is read through whatever the host's names lead to. A path to delete
// is resolved with descriptors, one folder at a time, so that no link is
// followed below the machine root and nothing can be swapped in between the
// lookup and the deletion but the last step: the folder is opened anew for
// each name (in one call through no link when the names as written lead
// there, else one folder at a time), and the entry unlinked relative to its
// descriptor. Between the
// walk and the unlink, that folder itself may still be moved elsewhere; no
// descriptor can close that window, which lasts one lookup of the name.
#include "platform/posix/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/posix/codepage.h"
#include "platform/posix/machine.h"

namespace os {
namespace posix {
namespace {

constexpr size_t kMaxComponents = kMaxWindowsPath / 2 + 1;
// A component as a host name: each ANSI character takes 3 UTF-8 bytes at most.
constexpr size_t kComponentSize = kMaxWindowsPath * 3 + 1;

struct Component {
  const char* text;
  size_t length;
};

struct WindowsPath {
  Component parts[kMaxComponents];
  size_t count;
  bool directoryExpected;  // the path ends in a separator
};

// A path taken apart: the host directory it starts from and its components.
struct ParsedPath {
  char start[kHostPathSize];
  bool machineDrive;  // start is drive C:, <root>/drive_c
  WindowsPath path;
};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDot(const char* text, size_t length) { return length == 1 && text[0] == '.'; }

bool IsDotDot(const char* text, size_t length) {
  return length == 2 && text[0] == '.' && text[1] == '.';
}

bool HasInvalidCharacter(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (!IsNameCharacter(static_cast<unsigned char>(text[i]))) return true;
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
bool StartPath(const char* path, char* host, size_t size, const char** rest, size_t* floor,
               bool* machineDrive) {
  host[0] = '\0';
  *floor = 0;
  *rest = path;
  *machineDrive = false;
  if (path[0] && path[1] == ':') {
    char drive = static_cast<char>(path[0] | 0x20);
    *rest = path + 2;
    if (drive == 'c') {
      if (!GetMachineRoot(host, size) || !AppendComponent(host, size, "drive_c", 7)) return false;
      *floor = std::strlen(host);
      *machineDrive = true;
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
  path->directoryExpected = false;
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
  path->directoryExpected = end > 0 && IsSeparator(rest[end - 1]);
  return true;
}

bool IsDirectory(const char* host) {
  struct stat info;
  return stat(host[0] ? host : "/", &info) == 0 && S_ISDIR(info.st_mode);
}

bool ComponentName(const Component& part, char* name) {
  return AnsiToUtf8(part.text, part.length, name, kComponentSize);
}

// The host path with every component taken as it is written, when that names
// an entry of the kind the path asks for: then no directory needs a scan.
bool MatchExactly(const WindowsPath& path, char* host, size_t size) {
  size_t base = std::strlen(host);
  bool fits = true;
  for (size_t i = 0; fits && i < path.count; ++i) {
    char name[kComponentSize];
    fits =
        ComponentName(path.parts[i], name) && AppendComponent(host, size, name, std::strlen(name));
  }
  struct stat info;
  if (fits && stat(host[0] ? host : "/", &info) == 0 &&
      (!path.directoryExpected || S_ISDIR(info.st_mode))) {
    return true;
  }
  host[base] = '\0';
  return false;
}

int MatchComponents(const WindowsPath& path, char* host, size_t size) {
  if (MatchExactly(path, host, size)) return kResolvedFound;
  if (!IsDirectory(host)) return kResolvedNoDirectory;
  for (size_t i = 0; i < path.count; ++i) {
    char name[kComponentSize];
    if (!ComponentName(path.parts[i], name)) return kResolvedInvalid;
    bool last = i + 1 == path.count;
    if (!FindEntry(host, size, name, false)) {
      if (!last) return kResolvedNoDirectory;
      return AppendComponent(host, size, name, std::strlen(name)) ? kResolvedLastMissing
                                                                  : kResolvedInvalid;
    }
    if ((!last || path.directoryExpected) && !IsDirectory(host)) return kResolvedNoDirectory;
  }
  return kResolvedFound;
}

int ParseWindowsPath(const char* path, ParsedPath* parsed) {
  if (!path || !*path || std::strlen(path) > kMaxWindowsPath) return kResolvedInvalid;
  if (IsDosDeviceName(path)) return kResolvedDevice;
  const char* rest;
  size_t floor;
  if (!StartPath(path, parsed->start, sizeof parsed->start, &rest, &floor, &parsed->machineDrive) ||
      !SplitPath(rest, &parsed->path, parsed->start, floor)) {
    return kResolvedInvalid;
  }
  return kResolvedFound;
}

// The device and inode of the machine root, which a walk from "/" compares
// each folder it reaches with.
struct RootIdentity {
  unsigned long device;
  unsigned long inode;
};

bool IsMachineRoot(int fd, const RootIdentity& root) {
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_dev == root.device && info.st_ino == root.inode;
}

// Walks from the host's "/" along the components of an absolute host path,
// following links until the machine root is reached (the host's own links,
// above the machine) and none after it. *inside tells whether it was.
int OpenHostStart(const char* start, const RootIdentity& root, bool* inside) {
  int fd = open("/", kDirectoryFlags);
  const char* p = start;
  while (fd >= 0) {
    if (!*inside) *inside = IsMachineRoot(fd, root);
    while (*p == '/') ++p;
    if (!*p) break;
    char name[kHostNameSize];
    size_t length = std::strcspn(p, "/");
    if (length >= sizeof name) {
      close(fd);
      return -1;
    }
    std::memcpy(name, p, length);
    name[length] = '\0';
    p += length;
    int next = openat(fd, name, *inside ? kDirectoryNoFollowFlags : kDirectoryFlags);
    close(fd);
    fd = next;
  }
  return fd;
}

// The directory the path starts from, opened; *inside when it lies below the
// machine root (or is the root).
int OpenStart(const ParsedPath& parsed, RootIdentity* root, bool* inside) {
  *inside = false;
  int rootFd = MachineRootDirectory(&root->device, &root->inode);
  if (rootFd < 0) return -1;  // no machine: nothing lies below it
  if (parsed.machineDrive) {
    *inside = true;
    return OpenExactDirectoryAt(rootFd, "drive_c", false);
  }
  return OpenHostStart(parsed.start, *root, inside);
}

// Opens the folder of a path of drive C: in one call, when each of its
// components is a folder of exactly that name; else -1.
int OpenExactParent(const ParsedPath& parsed) {
  char relative[kHostPathSize] = "drive_c";
  for (size_t i = 0; i + 1 < parsed.path.count; ++i) {
    char name[kComponentSize];
    if (!ComponentName(parsed.path.parts[i], name) ||
        !AppendComponent(relative, sizeof relative, name, std::strlen(name))) {
      return -1;
    }
  }
  return OpenMachineFolder(relative);
}

// Opens the folder of the path's last component: walked one component at a
// time, when the names as written do not lead there at once.
int OpenParent(const ParsedPath& parsed, int* status) {
  *status = kResolvedFound;
  if (parsed.machineDrive) {
    int exact = OpenExactParent(parsed);
    if (exact >= 0) return exact;
  }
  RootIdentity root;
  bool inside;
  int fd = OpenStart(parsed, &root, &inside);
  for (size_t i = 0; fd >= 0 && i + 1 < parsed.path.count; ++i) {
    char name[kComponentSize];
    int next = ComponentName(parsed.path.parts[i], name) ? OpenPathFolderAt(fd, name, !inside) : -1;
    close(fd);
    fd = next;
    if (fd >= 0 && !inside) inside = IsMachineRoot(fd, root);
  }
  *status = fd < 0 ? kResolvedNoDirectory : inside ? kResolvedFound : kResolvedOutside;
  if (fd >= 0 && !inside) {
    close(fd);
    fd = -1;
  }
  return fd;
}

}  // namespace

bool IsNameCharacter(unsigned char c) { return c >= 0x20 && !std::strchr("\\/*?\"<>|:", c); }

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
  return (length == 6 && MatchesNoCase(name, "CONIN$", 6)) ||
         (length == 7 && MatchesNoCase(name, "CONOUT$", 7));
}

int ResolveWindowsPath(const char* path, char* host, size_t size) {
  ParsedPath parsed;
  int status = ParseWindowsPath(path, &parsed);
  if (status != kResolvedFound) return status;
  int length = std::snprintf(host, size, "%s", parsed.start);
  if (length < 0 || static_cast<size_t>(length) >= size) return kResolvedInvalid;
  return MatchComponents(parsed.path, host, size);
}

int FindFileForDeletion(const char* path, DeletionTarget* target) {
  ParsedPath parsed;
  int status = ParseWindowsPath(path, &parsed);
  if (status != kResolvedFound) return status;
  if (parsed.path.count == 0 || parsed.path.directoryExpected) return kResolvedNoDirectory;
  char name[kComponentSize];
  if (!ComponentName(parsed.path.parts[parsed.path.count - 1], name)) return kResolvedInvalid;
  int directory = OpenParent(parsed, &status);
  if (directory < 0) return status == kResolvedFound ? kResolvedNoDirectory : status;
  target->directory = directory;
  // The exact name first, whose status is the one needed; else a scan.
  if (std::strlen(name) < sizeof target->name && fstatat(directory, name, &target->named, 0) == 0) {
    std::memcpy(target->name, name, std::strlen(name) + 1);
    return kResolvedFound;
  }
  if (FindEntryAt(directory, name, false, target->name, sizeof target->name) &&
      fstatat(directory, target->name, &target->named, 0) == 0) {
    return kResolvedFound;
  }
  close(directory);
  return kResolvedLastMissing;
}

}  // namespace posix
}  // namespace os
