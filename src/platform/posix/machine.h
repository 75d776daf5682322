// The emulated Windows machine on the host: where it lives and how Windows
// names find their host files.
#ifndef SORVALIN_PLATFORM_POSIX_MACHINE_H
#define SORVALIN_PLATFORM_POSIX_MACHINE_H

#include <cstddef>

namespace os {
namespace posix {

constexpr size_t kHostPathSize = 4096;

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

// Equal without regard to ASCII case, as Windows compares names.
bool EqualNoCase(const char* a, const char* b);

// Finds the entry of host directory whose name is name: the exact name first,
// else the first entry equal to it without regard to ASCII case. With
// directories_only, entries that are not directories (or links) are passed
// over. Appends the entry's name to directory (a host path of size bytes).
bool FindEntry(char* directory, size_t size, const char* name, bool directories_only);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_MACHINE_H
