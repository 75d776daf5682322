// Windows paths on the host: drive letters, relative paths, the names Windows
// drops or treats as devices, and the matching of each component to a host
// directory entry without regard to case.
#ifndef SORVALIN_PLATFORM_POSIX_PATHS_H
#define SORVALIN_PLATFORM_POSIX_PATHS_H

#include <sys/stat.h>

#include <cstddef>

#include "platform/posix/machine.h"

namespace os {
namespace posix {

// The longest path an "A" file service takes, in characters.
constexpr size_t kMaxWindowsPath = 260;

// How a Windows path resolves to a host entry.
enum PathStatus {
  kResolvedFound,        // host names an existing entry
  kResolvedLastMissing,  // its directory exists, the last component does not
  kResolvedNoDirectory,  // a directory on the way is missing or is not one
  kResolvedDevice,       // the last component is a DOS device (CON, NUL, COM1, ...)
  kResolvedInvalid,      // no host form: unknown drive, UNC, wildcards, too long
  kResolvedOutside,      // its folder does not lie below the machine root
};

// Whether a Windows file name can hold the ANSI character: no control
// character, no separator, no wildcard, quote, angle bracket or pipe, no
// drive or stream colon.
bool IsNameCharacter(unsigned char c);

// RtlIsDosDeviceName_U: whether the last component names a DOS device (AUX,
// CON, NUL, PRN, COM1-9, LPT1-9, CONIN$, CONOUT$), also with an extension,
// trailing spaces or colons ("nul.txt", "con ", "CON:", "conin$.dll").
bool IsDosDeviceName(const char* path);

// Resolves a Windows path (ANSI) to its host path, for reading. Drives: C: is
// <root>/drive_c, Z: the host's "/". A path without a drive, or "Z:name",
// is taken from the current directory; "\name" from the root of Z:.
// Returns a PathStatus; host is filled for kResolvedFound and kResolvedLastMissing.
int ResolveWindowsPath(const char* path, char* host, size_t size);

// What a file deletion acts on: the folder that holds the entry, as a
// descriptor the caller closes, the entry's host name in it and the status of
// what it names (a link's target).
struct DeletionTarget {
  int directory;
  char name[kHostNameSize];
  struct stat named;
};

// Finds the entry that a Windows path names, for deleting it. The folders on
// the way are opened one at a time from the path's start, each under its
// exact name when an entry of that name exists: one that is no folder ends
// the walk (kResolvedNoDirectory), and no folder of the name in another case is
// tried then. Below the machine root, no folder is ever reached through a
// link (kResolvedNoDirectory), and a folder that does not lie below the root
// holds nothing that can be deleted (kResolvedOutside). The walk is made anew for
// every path: no folder below the root is kept from one call to the next.
// The entry itself may be a link; one that names nothing is kResolvedLastMissing.
// kResolvedFound with target set (its directory open), else a PathStatus as
// ResolveWindowsPath gives it.
int FindFileForDeletion(const char* path, DeletionTarget* target);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_PATHS_H
