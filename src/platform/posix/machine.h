// The emulated Windows machine on the host: where it lives, how Windows
// names find their host entries, and its root held open.
#ifndef SORVALIN_PLATFORM_POSIX_MACHINE_H
#define SORVALIN_PLATFORM_POSIX_MACHINE_H

#include <fcntl.h>

#include <cstddef>

#include "platform/error_codes.h"

namespace os {
namespace posix {

constexpr size_t kHostPathSize = 4096;
// The longest host entry name, with its closing zero.
constexpr size_t kHostNameSize = 256;

// How a folder is opened to be walked or listed; the second form never opens
// a link.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr int kDirectoryNoFollowFlags = kDirectoryFlags | O_NOFOLLOW;

// The machine's root directory, laid out like a Wine prefix:
//   <root>/drive_c                     drive C:
//   <root>/registry/HKEY_LOCAL_MACHINE the registry hive, one directory per key
// It is named by the environment variable SORVALIN_MACHINE_ROOT; when that is
// unset or empty, $HOME/.sorvalin. False when neither can be had or the name
// does not fit.
bool GetMachineRoot(char* buffer, size_t size);

// Appends "/" and name to the host path in buffer. False (buffer unchanged)
// when it does not fit.
bool AppendComponent(char* buffer, size_t size, const char* name, size_t length);

// Whether two host names (UTF-8) are one name to Windows: equal once the case
// of every code page 1252 letter is folded. A byte that is no UTF-8 matches
// only itself.
bool EqualNameNoCase(const char* a, const char* b);

// Finds the entry of host directory whose name is name: the exact name first,
// else the first entry equal to it without regard to case. With
// directoriesOnly, entries that are not directories (or links) are passed
// over. Appends the entry's name to directory (a host path of size bytes).
bool FindEntry(char* directory, size_t size, const char* name, bool directoriesOnly);

// The same lookup in the directory open as descriptor directory; the entry's
// host name goes to found (kHostNameSize bytes at most).
bool FindEntryAt(int directory, const char* name, bool directoriesOnly, char* found, size_t size);

// Opens the directory that name names in directory (as FindEntryAt finds it).
// Without followLinks, an entry that is a link is not opened: -1, as for a
// missing entry or one that is not a directory. The caller closes it. found,
// when given, receives the entry's host name. When the exact name misses, the
// host name a scan last found for it is tried before scanning again.
int OpenDirectoryAt(int directory, const char* name, bool followLinks, char* found = nullptr,
                    size_t size = 0);

// Opens the folder that name names in directory on the way to a file, as
// Windows paths are walked: an entry of exactly that name decides, so that
// one that is no folder (or a link, without followLinks) ends the walk (-1)
// and no folder of that name in another case is entered. Only when there is
// no such entry is a folder of the name in another case looked for, as
// OpenDirectoryAt looks for it. The caller closes it.
int OpenPathFolderAt(int directory, const char* name, bool followLinks);

// Opens a directory entry of exactly that name, never a link; with create,
// makes it when it is missing. The caller closes it.
int OpenExactDirectoryAt(int directory, const char* name, bool create);

// Opens the folder that relative (host names joined by '/', no "." or "..")
// names below directory in one call, through no link and never above
// directory; -1 when it is missing, when a link is on the way or when the
// host lacks the call (the caller then walks one folder at a time).
int OpenBelow(int directory, const char* relative);

// Opens the folder that relative (as for OpenBelow) names below the machine
// root, through no link below the root; -1 when there is no machine, when
// the folder is missing or when a link is on the way. Where the root's own
// path holds no link, in one call from that path, which names the root as it
// is at the time of the call; else below the root held open.
int OpenMachineFolder(const char* relative);

// The host name a scan last found for name (see OpenDirectoryAt), or null: a
// guess only, to be opened through no link like any other name.
const char* GuessFor(const char* name);

// The machine root, held open (links in its own path are the host's and
// followed); -1 when it does not exist. With identity, its device and inode.
// The folder held is the one the root's path names at the time of the call:
// one moved away since is let go. Nothing below the root is held, so a
// folder moved out of it is never reached again. The descriptor stays the
// holder's: the caller never closes it.
int MachineRootDirectory(unsigned long* device = nullptr, unsigned long* inode = nullptr);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_MACHINE_H
