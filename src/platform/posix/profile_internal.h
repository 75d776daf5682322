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

// A section's keys are parsed when it is first asked for: until then only its
// name is known, and where its lines lie in the file, bytes [body, body_end).
struct ProfileSection {
  size_t name;
  size_t name_length;
  size_t first_key;
  size_t key_count;
  size_t body;
  size_t body_end;
  bool parsed;
};

enum ProfileEncoding {
  kProfileAnsi,   // code page 1252, a character a byte
  kProfileUtf8,   // after a UTF-8 byte-order mark
  kProfileUtf16,  // after a UTF-16 mark, decoded and parsed whole at once
};

// The file's bytes are read a window at a time, from memory or from an open
// file, and again for a section parsed later.
struct Profile {
  const unsigned char* bytes = nullptr;  // the bytes in memory, or
  int file = -1;                         // the file they are read from
  size_t length = 0;
  int encoding = kProfileAnsi;
  std::vector<unsigned char> window;  // bytes [window_start, window_start + window_held)
  size_t window_start = 0;
  size_t window_held = 0;
  std::vector<unsigned short> text;      // section names, and the lines of parsed sections
  std::vector<ProfileSection> sections;  // the nameless section first
  std::vector<ProfileKey> keys;          // each parsed section's keys, together
};

// How the file could be had, which decides how a fallback is copied.
enum ProfileAccess {
  kProfileOpened,      // read (or missing in an existing directory): parsed
  kProfileOpenFailed,  // could not be opened at all
};

// Finds the sections of the bytes in memory, read window bytes at a time;
// the bytes must outlive the profile's lookups.
void ParseProfile(const char* bytes, size_t length, size_t window, Profile* profile);

// The same for length bytes of an open file, which must stay open as long.
void ParseProfileFile(int file, size_t length, Profile* profile);

// Parses the keys of a section, once.
void ParseSection(Profile* profile, size_t section);

unsigned QueryProfile(Profile* profile, int access, const char* section, const char* key,
                      const char* fallback, char* buffer, unsigned size);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_PROFILE_INTERNAL_H
