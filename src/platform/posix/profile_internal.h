// A profile file read where it lies: the reader, its lines and its lookups
// share these. Nothing here grows with the file: the bytes are read a window
// at a time into storage the owner gives, and each lookup reads the lines it
// needs again from the window or the file.
#ifndef SORVALIN_PLATFORM_POSIX_PROFILE_INTERNAL_H
#define SORVALIN_PLATFORM_POSIX_PROFILE_INTERNAL_H

#include <cstddef>

namespace os {
namespace posix {

enum ProfileEncoding {
  kProfileAnsi,   // code page 1252, a character a byte
  kProfileUtf8,   // after a UTF-8 byte-order mark
  kProfileUtf16,  // after a UTF-16 mark, either byte order
};

// A place in the text: a byte offset at the start of a character, and for
// UTF-8 the second half of a character beyond U+FFFF still to come.
struct ProfileCursor {
  size_t at;
  unsigned short pending;
};

// Where the sections asked for lately begin, by the name asked for.
constexpr size_t kSectionMemos = 4;
constexpr size_t kSectionMemoName = 64;
struct SectionMemo {
  bool used;
  bool found;
  size_t name_length;
  char name[kSectionMemoName];
  ProfileCursor body;
};

struct Profile {
  const unsigned char* bytes;  // the bytes in memory, or
  int file;                    // the file they are read from
  size_t length;
  int encoding;
  bool little_endian;     // for UTF-16
  size_t begin;           // where the text starts, after a byte-order mark
  unsigned char* window;  // bytes [window_start, window_start + window_held)
  size_t window_size;
  size_t window_start;
  size_t window_held;
  SectionMemo memos[kSectionMemos];
  size_t next_memo;
};

// The largest profile file read; a larger one reads as empty.
constexpr unsigned long long kProfileSizeLimit = 1ULL << 32;

// How the file could be had, which decides how a fallback is copied.
enum ProfileAccess {
  kProfileOpened,      // read (or missing in an existing directory): parsed
  kProfileOpenFailed,  // could not be opened at all
};

// Sets up a profile over bytes in memory (file < 0) or length bytes of an
// open file, read through window (at least 4 bytes), which with the bytes
// and the file must outlive its lookups.
void OpenProfile(const unsigned char* bytes, int file, size_t length, unsigned char* window,
                 size_t window_size, Profile* profile);

// The next UTF-16 unit of the text; false at its end.
bool NextUnit(Profile* profile, ProfileCursor* cursor, unsigned short* unit);

// One line of the text as a lookup sees it. A name or value runs to its last
// non-blank character, or to a NUL when one comes first.
struct LineName {
  size_t read;  // characters taken so far
  size_t length;
  bool ended;    // by a NUL
  bool differs;  // from the name looked for
  unsigned short first;
  unsigned short last;    // the character at length - 1
  unsigned short recent;  // the last one taken
};

struct ProfileLine {
  bool header;  // '[' first, and a ']' after it
  ProfileCursor header_name;
  size_t header_length;
  bool header_matches;
  ProfileCursor name;  // the line read as a key
  LineName key;
  bool key_matches;
  bool name_empty;  // nothing but blanks before its '='
  bool has_value;
  ProfileCursor value;
  LineName value_text;
};

// What a lookup needs of the lines it reads.
struct LineQuery {
  bool keys;        // the line as a key: its name, whether it has a value
  const char* key;  // a key name to compare (ASCII case aside), or null
  size_t key_length;
  bool values;          // the value of a key of that name
  bool header_names;    // a header's name
  const char* section;  // a section name to compare, or null
  size_t section_length;
};

// Reads the next line that holds more than blanks, from *cursor; leaves
// *cursor at its end. False when the text ends first.
bool ReadLine(Profile* profile, ProfileCursor* cursor, const LineQuery& query, ProfileLine* line);

// Where the body of the first section of that name begins (the nameless one
// before any header for an empty name); false when there is none.
bool FindSection(Profile* profile, const char* name, size_t length, ProfileCursor* body);

// Moves *cursor to the next '[' that follows nothing but blanks on its line,
// when *blank says the line so far is blank; false at the end of the text.
bool FindHeaderStart(Profile* profile, ProfileCursor* cursor, bool* blank);

unsigned QueryProfile(Profile* profile, int access, const char* section, const char* key,
                      const char* fallback, char* buffer, unsigned size);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_PROFILE_INTERNAL_H
