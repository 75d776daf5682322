// Profile (INI) reading as Wine's GetPrivateProfileStringA reads: the file is
// taken as Unicode text (ANSI, or UTF-8 / UTF-16 after a byte-order mark),
// read as sections and keys, and looked up without regard to ASCII case.
#ifndef SORVALIN_PLATFORM_POSIX_PROFILE_H
#define SORVALIN_PLATFORM_POSIX_PROFILE_H

#include <cstddef>

struct stat;

namespace os {
namespace posix {

// GetPrivateProfileStringA over a file's bytes held in memory: with section
// null, the section names; with key null, the key names of the section; else
// the key's value. Takes any bytes, names and buffer size; never writes past
// size.
unsigned ReadProfileText(const char* bytes, size_t length, const char* section, const char* key,
                         const char* fallback, char* buffer, unsigned size);

// The same lookup of a key's value (key not null) made right after a key list
// of section into a buffer of listSize, as a file's lookups follow its key
// list: answered from what that list kept where it can be.
unsigned ReadProfileTextAfterList(const char* bytes, size_t length, const char* section,
                                  unsigned listSize, const char* key, const char* fallback,
                                  char* buffer, unsigned size);

// How many times a profile file has been opened for reading in this process;
// an unchanged file is read again from where it was kept open.
unsigned ProfileFileLoads();

// How many bytes of profile files this process has read.
unsigned long long ProfileBytesRead();

// Called with what stat says of a profile file each time it is looked at,
// before it is compared with the file kept open; null for none. A test makes
// a file system of coarse times with it: times that a rewrite leaves as they
// were.
using ProfileStatHook = void (*)(struct stat* info);
void SetProfileStatHookForTesting(ProfileStatHook hook);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_PROFILE_H
