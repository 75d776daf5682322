// Profile (INI) reading as Wine's GetPrivateProfileStringA reads: the file is
// taken as Unicode text (ANSI, or UTF-8 / UTF-16 after a byte-order mark),
// read as sections and keys, and looked up without regard to ASCII case.
#ifndef SORVALIN_PLATFORM_POSIX_PROFILE_H
#define SORVALIN_PLATFORM_POSIX_PROFILE_H

#include <cstddef>

namespace os {
namespace posix {

// GetPrivateProfileStringA over a file's bytes held in memory: with section
// null, the section names; with key null, the key names of the section; else
// the key's value. Takes any bytes, names and buffer size; never writes past
// size.
unsigned ReadProfileText(const char* bytes, size_t length, const char* section, const char* key,
                         const char* fallback, char* buffer, unsigned size);

// How many times a profile file has been opened for reading in this process;
// an unchanged file is read again from where it was kept open.
unsigned ProfileFileLoads();

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_PROFILE_H
