// The emulated Windows machine on the host: where it lives, how Windows
// names find their host entries, and the folders held open on the way.
#ifndef SORVALIN_PLATFORM_POSIX_MACHINE_H
#define SORVALIN_PLATFORM_POSIX_MACHINE_H

#include <cstddef>

namespace os {
namespace posix {

constexpr size_t kHostPathSize = 4096;
// The longest host entry name, with its closing zero.
constexpr size_t kHostNameSize = 256;
// The longest key of a held folder (see HeldDirectory), with its closing zero.
constexpr size_t kHeldKeySize = kHostPathSize + 1024;

// Win32 error codes this layer reports beyond those of the seam.
constexpr long kErrorInvalidParameter = 87;
constexpr long kErrorBadPathname = 161;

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
// directories_only, entries that are not directories (or links) are passed
// over. Appends the entry's name to directory (a host path of size bytes).
bool FindEntry(char* directory, size_t size, const char* name, bool directories_only);

// The same lookup in the directory open as descriptor directory; the entry's
// host name goes to found (kHostNameSize bytes at most).
bool FindEntryAt(int directory, const char* name, bool directories_only, char* found, size_t size);

// Opens the directory that name names in directory (as FindEntryAt finds it).
// Without follow_links, an entry that is a link is not opened: -1, as for a
// missing entry or one that is not a directory. The caller closes it. found,
// when given, receives the entry's host name.
int OpenDirectoryAt(int directory, const char* name, bool follow_links, char* found = nullptr,
                    size_t size = 0);

// Opens a directory entry of exactly that name, never a link; with create,
// makes it when it is missing. The caller closes it.
int OpenExactDirectoryAt(int directory, const char* name, bool create);

// Folders held open for the life of the process, by a key their caller
// chooses (the path that led to them): the resolution of a path is walked
// once, and later names of the same folder are found relative to it. A held
// folder stays the folder it was when it was resolved; one that has been
// removed since is let go. HeldDirectory returns the descriptor held under
// key, or -1; HoldDirectory takes over fd (closing the least recently used
// one when every place is taken) and returns it, or closes it and returns -1
// when the key does not fit. Descriptors stay the holder's: a caller uses one
// until its next call here, and never closes it.
int HeldDirectory(const char* key);
int HoldDirectory(const char* key, int fd);

// The machine root, held open (links in its own path are the host's and
// followed); -1 when it does not exist. With identity, its device and inode.
int MachineRootDirectory(unsigned long* device = nullptr, unsigned long* inode = nullptr);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_MACHINE_H
