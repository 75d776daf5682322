// Lookups in a profile, with GetPrivateProfileStringA's results and cuts:
// - a lookup reads only the first section of a name and the first key of a
//   name; a key without a value gives the fallback;
// - a value is cut to size - 1 characters; quotes enclosing it are taken off,
//   and when it is cut exactly at its closing quote one more character goes,
//   as Wine's PROFILE_CopyEntry does;
// - a key or section list holds each name closed by a zero and the list by a
//   second zero; one that does not fit returns size - 2, closed by two zeros;
//   a key list skips keys without a value and names starting with ';';
// - an empty list or a missing key gives the fallback (trailing spaces off,
//   quotes off); when the file could not be opened, the fallback as it is.
// Names and values are copied straight from the text into the caller's
// buffer, once their lengths are known. A key list keeps the keys it returns
// in the profile's table, when it has one: the value of a key it holds is
// answered from there, any other lookup reads the text from its start.
#include <cstring>

#include "platform/posix/codepage.h"
#include "platform/posix/profile_internal.h"

namespace os {
namespace posix {
namespace {

// The ANSI name without the blanks around it, as [*start, *start + *length).
void TrimName(const char* name, const char** start, size_t* length) {
  size_t end = std::strlen(name), first = 0;
  while (first < end && IsBlank(static_cast<unsigned char>(name[first]))) ++first;
  while (end > first && IsBlank(static_cast<unsigned char>(name[end - 1]))) --end;
  *start = name + first;
  *length = end - first;
}

// How much of an entry of length characters, first and last as given, is
// copied into size; *skip is set to the characters left out at its start.
size_t EntryCut(size_t length, unsigned first, unsigned last, unsigned size, size_t* skip) {
  bool quoted = length > 1 && (first == '"' || first == '\'') && last == first;
  *skip = quoted ? 1 : 0;
  if (quoted) --length;
  size_t placed = length < size - 1 ? length : size - 1;
  if (quoted && size >= length && placed > 0) --placed;
  return placed;
}

// Copies count characters of the text from cursor, after skip of them, as
// ANSI; a text that ended meanwhile leaves '?'.
void CopyText(Profile* profile, ProfileCursor cursor, size_t skip, size_t count, char* out) {
  unsigned short unit = 0;
  for (size_t i = 0; i < skip; ++i) NextUnit(profile, &cursor, &unit);
  for (size_t i = 0; i < count; ++i) {
    out[i] = NextUnit(profile, &cursor, &unit) ? static_cast<char>(UnicodeToAnsi(unit)) : '?';
  }
}

// The fallback of a value, or of an empty list: quotes off unless plain.
unsigned CopyFallback(const char* fallback, size_t length, bool plain, char* buffer,
                      unsigned size) {
  auto byte = [fallback](size_t i) {
    return AnsiToUnicode(static_cast<unsigned char>(fallback[i]));
  };
  size_t skip = 0, placed = length < size - 1 ? length : size - 1;
  if (!plain && length > 0) placed = EntryCut(length, byte(0), byte(length - 1), size, &skip);
  for (size_t i = 0; i < placed; ++i) buffer[i] = static_cast<char>(UnicodeToAnsi(byte(skip + i)));
  buffer[placed] = '\0';
  return static_cast<unsigned>(placed);
}

// Places one name of a list at *used, cut to leave room for the list's end.
void PlaceName(Profile* profile, ProfileCursor name, size_t length, char* buffer, unsigned size,
               unsigned* used) {
  size_t room = size - *used;
  size_t placed = length < room - 2 ? length : room - 2;
  CopyText(profile, name, 0, placed, buffer + *used);
  buffer[*used + placed] = '\0';
  *used += static_cast<unsigned>(placed + 1);
}

unsigned CutList(char* buffer, unsigned size, bool* cut) {
  buffer[size - 2] = buffer[size - 1] = '\0';
  *cut = true;
  return size - 2;
}

// The key names of the first section of that name (Wine's PROFILE_GetSection),
// straight into the buffer; stops at an empty first name, which gives the
// fallback.
unsigned ListKeys(Profile* profile, const char* section, char* buffer, unsigned size, bool* cut) {
  buffer[0] = '\0';
  ProfileTable* table = profile->table;
  if (table) table->valid = false;
  ProfileCursor cursor;
  size_t length = std::strlen(section);
  if (!FindSection(profile, section, length, &cursor)) return 0;
  if (table) StartTable(table, section, length);
  LineQuery query = {};
  query.keys = true;
  unsigned used = 0;
  size_t keys = 0;
  bool previousUnnamed = false;
  ProfileLine line;
  for (;;) {
    KeepNextKey(table, &query);
    if (size - used <= 2 || !ReadLine(profile, &cursor, query, &line) || line.header) break;
    KeepKey(table, line);
    // An unnamed key follows only a named one (or starts its section).
    if (line.nameEmpty && keys > 0 && previousUnnamed) continue;
    ++keys;
    previousUnnamed = line.key.length == 0;
    if (!line.hasValue || (line.key.length > 0 && line.key.first == ';')) continue;
    PlaceName(profile, line.name, line.key.length, buffer, size, &used);
    if (buffer[0] == '\0') return 0;
    if (size - used < 2) break;
  }
  if (size - used <= 1) return CutList(buffer, size, cut);
  buffer[used] = '\0';
  return used;
}

// The named sections in file order (Wine's PROFILE_GetSectionNames).
unsigned ListSections(Profile* profile, char* buffer, unsigned size, bool* cut) {
  unsigned used = 0;
  ProfileCursor cursor = {profile->begin, 0};
  bool blank = true;
  LineQuery query = {};
  query.headerNames = true;
  ProfileLine line;
  while (FindHeaderStart(profile, &cursor, &blank)) {
    ReadLine(profile, &cursor, query, &line);
    blank = true;
    if (!line.header || line.headerLength == 0) continue;
    bool last = line.headerLength + 1 >= size - 1 - used;
    PlaceName(profile, line.headerName, line.headerLength, buffer, size, &used);
    if (last) return CutList(buffer, size, cut);
  }
  buffer[used] = '\0';
  return used;
}

// The value the table keeps, when it holds as much of it as size takes.
bool CopyKept(const TableKey& kept, char* buffer, unsigned size, unsigned* placedOut) {
  size_t skip;
  size_t placed = EntryCut(kept.valueLength, kept.first, kept.last, size, &skip);
  if (skip + placed > kept.valueHeld) return false;
  for (size_t i = 0; i < placed; ++i) {
    buffer[i] = static_cast<char>(UnicodeToAnsi(kept.value[skip + i]));
  }
  buffer[placed] = '\0';
  *placedOut = static_cast<unsigned>(placed);
  return true;
}

// The fallback's length for a value: Wine takes trailing spaces off it,
// keeping one of a blank one.
size_t ValueFallbackLength(const char* fallback) {
  size_t length = std::strlen(fallback);
  while (length > 1 && fallback[length - 1] == ' ') --length;
  return length;
}

unsigned ReadValue(Profile* profile, const char* section, const char* key, const char* fallback,
                   size_t fallbackLength, char* buffer, unsigned size) {
  const char* sectionName;
  size_t sectionLength;
  TrimName(section, &sectionName, &sectionLength);
  LineQuery query = {};
  query.keys = true;
  query.values = true;
  TrimName(key, &query.key, &query.keyLength);
  ReadMark(profile);
  ProfileCursor cursor;
  ProfileLine line;
  if (FindSection(profile, sectionName, sectionLength, &cursor)) {
    while (ReadLine(profile, &cursor, query, &line) && !line.header) {
      if (!line.keyMatches) continue;
      if (!line.hasValue) break;
      const LineName& value = line.valueText;
      size_t skip;
      size_t placed = EntryCut(value.length, value.first, value.last, size, &skip);
      CopyText(profile, line.value, skip, placed, buffer);
      buffer[placed] = '\0';
      return static_cast<unsigned>(placed);
    }
  }
  return CopyFallback(fallback, fallbackLength, false, buffer, size);
}

}  // namespace

bool AnswerFromTable(const ProfileTable* table, const char* section, const char* key,
                     const char* fallback, char* buffer, unsigned size, unsigned* placed) {
  if (!table || !section || !key || !buffer || size == 0) return false;
  if (!fallback) fallback = "";
  const char *sectionName, *keyName;
  size_t sectionLength, keyLength;
  TrimName(section, &sectionName, &sectionLength);
  TrimName(key, &keyName, &keyLength);
  const TableKey* kept = FindKeptKey(table, sectionName, sectionLength, keyName, keyLength);
  if (!kept) return false;
  if (!kept->hasValue) {
    *placed = CopyFallback(fallback, ValueFallbackLength(fallback), false, buffer, size);
    return true;
  }
  return CopyKept(*kept, buffer, size, placed);
}

unsigned QueryProfile(Profile* profile, int access, const char* section, const char* key,
                      const char* fallback, char* buffer, unsigned size) {
  if (!buffer || size == 0) return 0;
  if (!fallback) fallback = "";
  size_t fallbackLength = std::strlen(fallback);
  if (key && section) {
    fallbackLength = ValueFallbackLength(fallback);
    if (access != kProfileOpened) {
      return CopyFallback(fallback, fallbackLength, true, buffer, size);
    }
    unsigned placed;
    if (AnswerFromTable(profile->table, section, key, fallback, buffer, size, &placed)) {
      return placed;
    }
    return ReadValue(profile, section, key, fallback, fallbackLength, buffer, size);
  }
  unsigned placed = 0;
  bool cut = false;
  buffer[0] = '\0';
  if (access == kProfileOpened && size > 1) {
    ReadMark(profile);
    placed = section ? ListKeys(profile, section, buffer, size, &cut)
                     : ListSections(profile, buffer, size, &cut);
  }
  if (section && buffer[0] == '\0') {
    return CopyFallback(fallback, fallbackLength, false, buffer, size);
  }
  buffer[placed] = '\0';
  // Wine leaves the last character of a cut list; Windows closes it with a zero.
  if (cut) buffer[size - 1] = '\0';
  return placed;
}

}  // namespace posix
}  // namespace os
