// The parsed form of a profile file, shared by the parser, its lookups and
// the file cache.
#ifndef SORVALIN_PLATFORM_POSIX_PROFILE_INTERNAL_H
#define SORVALIN_PLATFORM_POSIX_PROFILE_INTERNAL_H

#include <cstddef>
#include <vector>

namespace os {
namespace posix {

// Offsets into the text; lengths stop at a NUL.
struct ProfileKey {
  size_t name;
  size_t name_length;
  size_t value;
  size_t value_length;
  bool has_value;
};

struct ProfileSection {
  size_t name;
  size_t name_length;
  size_t first_key;
  size_t key_count;
};

struct Profile {
  std::vector<unsigned short> text;      // the file as UTF-16
  std::vector<ProfileSection> sections;  // the nameless section first
  std::vector<ProfileKey> keys;
};

// How the file could be had, which decides how a fallback is copied.
enum ProfileAccess {
  kProfileOpened,      // read (or missing in an existing directory): parsed
  kProfileOpenFailed,  // could not be opened at all
};

void ParseProfile(const char* bytes, size_t length, Profile* profile);

unsigned QueryProfile(const Profile* profile, int access, const char* section, const char* key,
                      const char* fallback, char* buffer, unsigned size);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_PROFILE_INTERNAL_H
