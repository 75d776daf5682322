// Windows paths on the host: drive letters, relative paths, the names Windows
// drops or treats as devices, and the matching of each component to a host
// directory entry without regard to ASCII case.
#ifndef SORVALIN_PLATFORM_POSIX_PATHS_H
#define SORVALIN_PLATFORM_POSIX_PATHS_H

#include <cstddef>

namespace os {
namespace posix {

// The longest path an "A" file service takes, in characters.
constexpr size_t kMaxWindowsPath = 260;

enum PathStatus {
  kPathFound,        // host names an existing entry
  kPathMissing,      // its directory exists, the last component does not
  kPathNoDirectory,  // a directory on the way is missing or is not one
  kPathDevice,       // the last component is a DOS device (CON, NUL, COM1, ...)
  kPathInvalid,      // no host form: unknown drive, UNC, wildcards, too long
};

// RtlIsDosDeviceName_U: whether the last component names a DOS device (AUX,
// CON, NUL, PRN, COM1-9, LPT1-9), also with an extension, trailing spaces or
// colons ("nul.txt", "con ", "CON:").
bool IsDosDeviceName(const char* path);

// Resolves a Windows path (ANSI) to its host path. Drives: C: is
// <root>/drive_c, Z: the host's "/". A path without a drive, or "Z:name",
// is taken from the current directory; "\name" from the root of Z:.
// Returns a PathStatus; host is filled for kPathFound and kPathMissing.
int ResolveWindowsPath(const char* path, char* host, size_t size);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_PATHS_H
