// A profile file read where it lies: the reader, its lines and its lookups
// share these. Nothing here grows with the file: the bytes are read a window
// at a time into storage the owner gives, and each lookup reads the file from
// its start, except the value of a key that the last key list returned.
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

// The keys of one section as one pass of its key list returned them: each
// name (ASCII case aside) once, with what its first line holds, so that a
// lookup of a listed key's value answers from the pass that listed it,
// whatever happened to the file since. Only the names the list returned take
// places, and the table has room for every name that a key list into
// kTableListSize bytes (the setup file's list buffer) can return: each name
// takes at least one character and its zero there. A line without '=' is no
// key and takes no place; what the table keeps of it is only its name's
// fingerprint, since such a line hides the keys of its name after it (their
// lookups answer the fallback, as Wine's do). Values longer than kTableValue
// are not kept whole: their lookups read the file.
constexpr size_t kTableListSize = 1024;
constexpr size_t kTableKeys = kTableListSize / 2;
constexpr size_t kTableNames = kTableListSize;  // characters of all names
constexpr size_t kTableValue = 260;
constexpr size_t kTableSection = 64;
// Slots for the fingerprints of the lines without '=' before the last listed
// key; past three quarters of them the table keeps no further key.
constexpr size_t kTableHidden = 4096;

struct TableKey {
  size_t nameAt;  // in the table's names
  size_t nameLength;
  bool hasValue;       // false for a name that a line without '=' hides
  size_t valueLength;  // to its last non-blank character
  unsigned short first;
  unsigned short last;
  size_t valueHeld;  // characters of value kept, from its start
  unsigned short value[kTableValue];
};

struct ProfileTable {
  bool valid;  // the section was found; count keys follow
  size_t sectionLength;
  char section[kTableSection];  // as the key list was asked for it
  size_t count;
  TableKey keys[kTableKeys];
  size_t namesUsed;
  unsigned short names[kTableNames];
  size_t hiddenCount;
  unsigned long long hidden[kTableHidden];  // 0 for a free slot
};

// A blank, as the profile service trims names and values: tab to carriage
// return, Ctrl-Z and space. The one test of it, for wide units and bytes.
inline bool IsBlank(unsigned short c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == 0x20; }

// An ASCII capital made small, as the profile service compares names; any
// other unit as it stands.
inline unsigned short LowerAscii(unsigned short c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned short>(c + 32) : c;
}

// The fingerprint of a name (ASCII case aside) as its characters build it,
// one at a time from 0.
unsigned long long NextFingerprint(unsigned long long print, unsigned short unit);

struct Profile {
  const unsigned char* bytes;  // the bytes in memory, or
  int file;                    // the file they are read from
  size_t length;
  int encoding;
  bool littleEndian;      // for UTF-16
  size_t begin;           // where the text starts, after a byte-order mark
  unsigned char* window;  // bytes [windowStart, windowStart + windowHeld)
  size_t windowSize;
  size_t windowStart;
  size_t windowHeld;
  ProfileTable* table;  // kept across lookups of the same file, or null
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
// and the file must outlive its lookups; nothing is read yet, and no table is
// kept.
void OpenProfile(const unsigned char* bytes, int file, size_t length, unsigned char* window,
                 size_t windowSize, Profile* profile);

// Reads the first bytes, and from them the encoding: the start of every
// lookup that reads the text.
void ReadMark(Profile* profile);

// The next UTF-16 unit of the text; false at its end.
bool NextUnit(Profile* profile, ProfileCursor* cursor, unsigned short* unit);

// One line of the text as a lookup sees it. A name or value runs to its last
// non-blank character, or to a NUL when one comes first.
struct LineName {
  size_t read;  // characters taken so far
  size_t length;
  unsigned long long print;        // fingerprint of the characters read
  unsigned long long lengthPrint;  // of the first length of them
  bool ended;                      // by a NUL
  bool differs;                    // from the name looked for
  unsigned short first;
  unsigned short last;    // the character at length - 1
  unsigned short recent;  // the last one taken
};

struct ProfileLine {
  bool header;  // '[' first, and a ']' after it
  ProfileCursor headerName;
  size_t headerLength;
  bool headerMatches;
  ProfileCursor name;  // the line read as a key
  LineName key;
  bool keyMatches;
  bool nameEmpty;  // nothing but blanks before its '='
  bool hasValue;
  ProfileCursor value;
  LineName valueText;
};

// What a lookup needs of the lines it reads.
struct LineQuery {
  bool keys;        // the line as a key: its name, whether it has a value
  const char* key;  // a key name to compare (ASCII case aside), or null
  size_t keyLength;
  bool values;  // the value of a key of that name
  // Every key's name and value, each kept up to its size in characters,
  // when these are given (names starting with ';' excepted).
  unsigned short* keepName;
  size_t keepNameSize;
  unsigned short* keepValue;
  size_t keepValueSize;
  bool headerNames;     // a header's name
  const char* section;  // a section name to compare, or null
  size_t sectionLength;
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

// Empties the table for a key list of that section; it is valid once the
// section is found (when its name fits).
void StartTable(ProfileTable* table, const char* section, size_t length);

// Points query's kept name and value at the table's next free key, or at
// nothing when the table is full or not valid.
void KeepNextKey(ProfileTable* table, LineQuery* query);

// Takes the line just read, one the key list returns, into the table's next
// free key, unless its name does not fit or is already there; of a line
// without '=', only its name's fingerprint. A name that is empty or starts
// with ';' is neither.
void KeepKey(ProfileTable* table, const ProfileLine& line);

// The key of that name the table holds for that section (as lookups compare
// names), or null.
const TableKey* FindKeptKey(const ProfileTable* table, const char* section, size_t sectionLength,
                            const char* key, size_t keyLength);

// The answer to a lookup of a key's value (GetPrivateProfileStringA's, cut
// to size) that the table holds, in *placed; false when it holds none.
bool AnswerFromTable(const ProfileTable* table, const char* section, const char* key,
                     const char* fallback, char* buffer, unsigned size, unsigned* placed);

unsigned QueryProfile(Profile* profile, int access, const char* section, const char* key,
                      const char* fallback, char* buffer, unsigned size);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_PROFILE_INTERNAL_H
