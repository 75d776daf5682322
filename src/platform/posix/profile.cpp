// The profile reader, with Wine's rules:
// - lines end at CR and/or LF; lines, names and values are trimmed of blanks
//   (tab, LF, VT, FF, CR, space and ^Z);
// - "[name]" opens a section, its name running to the last ']' and trimmed;
//   keys before any section belong to a nameless one;
// - "name=value" is a key; a line without '=' is a key without a value;
//   a line holding a NUL ends its name or value there;
// - a UTF-16 file of odd length ends in a character whose high half is zero.
//
// Nothing is held: a lookup reads the text from its start, a window of bytes
// at a time, and decodes one character at a time, comparing names as they
// come and remembering only where a name or value starts, to copy it from
// there (a key list also keeps its keys' names and values as they come, for
// the lookups that follow it). Where a line's characters no longer matter, only the ones that
// end it are looked for, without decoding: every line break, bracket and '='
// is one byte in ANSI and UTF-8, and no UTF-8 sequence takes one in, except a
// sequence cut by the end of the file, which takes the rest; so the last
// three bytes of a UTF-8 file are always decoded.
#include "platform/posix/profile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/codepage.h"
#include "platform/posix/profile_internal.h"

namespace os {
namespace posix {
namespace {

unsigned long long fileBytesRead;

bool IsLineEnd(unsigned short c) { return c == '\n' || c == '\r'; }
bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Reads up to size bytes at offset; returns how many were read.
size_t ReadBytes(const Profile& profile, size_t offset, unsigned char* out, size_t size) {
  if (offset >= profile.length) return 0;
  if (size > profile.length - offset) size = profile.length - offset;
  if (profile.bytes) {
    std::memcpy(out, profile.bytes + offset, size);
    return size;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(profile.file, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  fileBytesRead += done;
  return done;
}

// The bytes from at, as far as the window holds them (at least the next
// character's: four bytes, or those left); null when they cannot be read.
const unsigned char* Peek(Profile* profile, size_t at, size_t* held) {
  if (at >= profile->length) return nullptr;
  size_t need = profile->length - at < 4 ? profile->length - at : 4;
  if (at < profile->windowStart || at + need > profile->windowStart + profile->windowHeld) {
    profile->windowStart = at;
    profile->windowHeld = ReadBytes(*profile, at, profile->window, profile->windowSize);
    if (profile->windowHeld < need) {
      profile->windowHeld = 0;
      return nullptr;
    }
  }
  *held = profile->windowStart + profile->windowHeld - at;
  return profile->window + (at - profile->windowStart);
}

bool IsTarget(unsigned short unit, const char* targets) {
  for (; *targets; ++targets) {
    if (unit == static_cast<unsigned char>(*targets)) return true;
  }
  return false;
}

// The offset of the first byte of targets in bytes[0, count), or count.
size_t FindFirstOf(const unsigned char* bytes, size_t count, const char* targets) {
  for (; *targets; ++targets) {
    const void* found = std::memchr(bytes, *targets, count);
    if (found) count = static_cast<size_t>(static_cast<const unsigned char*>(found) - bytes);
  }
  return count;
}

// Where the bytes from at are no longer a hole of a sparse file: zeros, NUL
// characters, which no skip looks for. A hole ends at a block's start, where
// a character starts in every encoding (a NUL ends before it). Looked for only
// after a zero, the byte before at.
size_t PastHole(const Profile& profile, size_t at, unsigned char before) {
  if (before != 0 || profile.file < 0 || at >= profile.length) return at;
  off_t data = lseek(profile.file, static_cast<off_t>(at), SEEK_DATA);
  size_t next = data < 0 ? (errno == ENXIO ? profile.length : at) : static_cast<size_t>(data);
  if (next > profile.length) next = profile.length;
  return next > at ? next : at;
}

// One character decoded: true when it was a target, the cursor left before it.
bool StepUnit(Profile* profile, ProfileCursor* cursor, const char* targets, bool* ended) {
  ProfileCursor before = *cursor;
  unsigned short unit;
  if (!NextUnit(profile, cursor, &unit)) {
    *ended = true;
    return false;
  }
  if (!IsTarget(unit, targets)) return false;
  *cursor = before;
  return true;
}

// Moves *cursor to the next byte of targets (ASCII, no NUL) in a one-byte
// encoding; false at the end. In UTF-8 a byte found, or the last byte that is
// no continuation, is where a character starts, except in the last three.
bool SkipBytes(Profile* profile, ProfileCursor* cursor, const char* targets) {
  bool utf8 = profile->encoding == kProfileUtf8;
  cursor->pending = 0;
  for (;;) {
    size_t held;
    const unsigned char* bytes = Peek(profile, cursor->at, &held);
    if (!bytes) return false;
    size_t safe = profile->length - cursor->at;
    safe = !utf8 ? held : safe > 3 ? (held < safe - 3 ? held : safe - 3) : 0;
    size_t found = safe > 0 ? FindFirstOf(bytes, safe, targets) : safe;
    if (found < safe) {
      cursor->at += found;
      return true;
    }
    if (!utf8) {
      cursor->at = PastHole(*profile, cursor->at + held, bytes[held - 1]);
      continue;
    }
    // Back to the last character start found, else one character decoded.
    size_t start = safe < held ? safe : safe - 1;
    while (start > 0 && IsContinuation(bytes[start])) --start;
    if (start > 0) {
      cursor->at = PastHole(*profile, cursor->at + start, bytes[start - 1]);
      continue;
    }
    bool ended = false;
    if (StepUnit(profile, cursor, targets, &ended)) return true;
    if (ended) return false;
  }
}

// The same in UTF-16, a window of whole characters at a time.
bool SkipUnits(Profile* profile, ProfileCursor* cursor, const char* targets) {
  unsigned long long wanted[2] = {0, 0};
  for (const char* t = targets; *t; ++t) wanted[*t >> 6] |= 1ULL << (*t & 63);
  int low = profile->littleEndian ? 0 : 1;
  for (;;) {
    size_t held;
    const unsigned char* bytes = Peek(profile, cursor->at, &held);
    if (!bytes) return false;
    if (held < 2) {
      bool ended = false;
      if (StepUnit(profile, cursor, targets, &ended)) return true;
      if (ended) return false;
      continue;
    }
    size_t i = 0, whole = held & ~static_cast<size_t>(1);
    for (; i < whole; i += 2) {
      unsigned unit = bytes[i + low] | (bytes[i + 1 - low] << 8);
      if (unit < 128 && (wanted[unit >> 6] >> (unit & 63)) & 1) break;
    }
    cursor->at += i;
    if (i < whole) return true;
    cursor->at = PastHole(*profile, cursor->at, bytes[whole - 1]);
  }
}

// Moves *cursor to the next character of targets; false at the end.
bool SkipTo(Profile* profile, ProfileCursor* cursor, const char* targets) {
  if (profile->encoding == kProfileUtf16) return SkipUnits(profile, cursor, targets);
  return SkipBytes(profile, cursor, targets);
}

// Takes one character of a name or value, comparing it with query when one
// is given, and keeping it in keep[0, keepSize) when that is given.
void TakeName(LineName* name, unsigned short unit, const char* query, size_t queryLength,
              unsigned short* keep, size_t keepSize) {
  if (name->ended) return;
  if (unit == 0) {
    name->ended = true;
    name->length = name->read;
    name->last = name->recent;
    name->lengthPrint = name->print;
    return;
  }
  if (name->read == 0) name->first = unit;
  if (keep && name->read < keepSize) keep[name->read] = unit;
  name->print = NextFingerprint(name->print, unit);
  if (query) {
    if (name->read < queryLength) {
      unsigned wanted = AnsiToUnicode(static_cast<unsigned char>(query[name->read]));
      if (LowerAscii(unit) != LowerAscii(static_cast<unsigned short>(wanted))) name->differs = true;
    } else if (!IsBlank(unit)) {
      name->differs = true;
    }
  }
  ++name->read;
  name->recent = unit;
  if (!IsBlank(unit)) {
    name->length = name->read;
    name->last = unit;
    name->lengthPrint = name->print;
  }
}

bool NameMatches(const LineName& name, size_t queryLength) {
  return !name.differs && name.length == queryLength;
}

enum LinePart { kKeyName, kValueBlanks, kValue };

// What is still to be read of a line character by character.
struct LineState {
  int part;
  bool bracket;        // the line starts with '['
  bool headerStarted;  // the header's name has begun after its blanks
  LineName header;
};

bool NeedsEachUnit(const LineQuery& query, const LineState& state, const ProfileLine& line) {
  bool names = query.headerNames || query.section;
  if (state.bracket && names && !state.header.ended) return true;
  if (line.header || !query.keys) return false;
  // A comment's name matters to no key list and to no table.
  bool comment = line.key.read > 0 && line.key.first == ';';
  if (state.part == kKeyName) return !line.key.ended && !(comment && !query.key);
  bool wanted = query.values && line.keyMatches;
  bool kept = query.keepValue && line.key.read > 0 && !comment;
  return (wanted || kept) && !line.valueText.ended;
}

void SkipTargets(const LineQuery& query, const LineState& state, const ProfileLine& line,
                 char* targets) {
  size_t n = 0;
  targets[n++] = '\r';
  targets[n++] = '\n';
  if (query.keys && !line.header && state.part == kKeyName) targets[n++] = '=';
  // A later ']' ends the header's name there, even one whose name has ended.
  bool names = query.headerNames || query.section;
  if (state.bracket && (!line.header || names)) targets[n++] = ']';
  targets[n] = '\0';
}

void TakeHeaderUnit(const LineQuery& query, ProfileCursor before, unsigned short unit,
                    LineState* state, ProfileLine* line) {
  if (unit == ']') {
    line->header = true;
    line->headerLength = state->header.length;
    line->headerMatches = query.section && NameMatches(state->header, query.sectionLength);
  }
  if (!state->headerStarted) {
    if (IsBlank(unit)) return;
    state->headerStarted = true;
    line->headerName = before;
  }
  TakeName(&state->header, unit, query.section, query.sectionLength, nullptr, 0);
}

void TakeKeyUnit(const LineQuery& query, ProfileCursor before, unsigned short unit,
                 LineState* state, ProfileLine* line) {
  switch (state->part) {
    case kKeyName:
      if (unit == '=') {
        line->hasValue = true;
        line->keyMatches = query.key && NameMatches(line->key, query.keyLength);
        state->part = kValueBlanks;
        return;
      }
      TakeName(&line->key, unit, query.key, query.keyLength, query.keepName, query.keepNameSize);
      return;
    case kValueBlanks:
      if (IsBlank(unit)) return;
      line->value = before;
      state->part = kValue;
      TakeName(&line->valueText, unit, nullptr, 0, query.keepValue, query.keepValueSize);
      return;
    default:
      TakeName(&line->valueText, unit, nullptr, 0, query.keepValue, query.keepValueSize);
  }
}

// Past line ends and blanks to the first character of a line; false at the end.
bool StartLine(Profile* profile, ProfileCursor* cursor, ProfileCursor* start,
               unsigned short* unit) {
  do {
    *start = *cursor;
    if (!NextUnit(profile, cursor, unit)) return false;
  } while (IsBlank(*unit));
  return true;
}

}  // namespace

unsigned long long ProfileBytesRead() { return fileBytesRead; }

void OpenProfile(const unsigned char* bytes, int file, size_t length, unsigned char* window,
                 size_t windowSize, Profile* profile) {
  std::memset(profile, 0, sizeof *profile);
  profile->bytes = bytes;
  profile->file = file;
  profile->length = length;
  profile->window = window;
  profile->windowSize = windowSize;
  profile->encoding = kProfileAnsi;
}

void ReadMark(Profile* profile) {
  size_t held = 0;
  const unsigned char* head = Peek(profile, 0, &held);
  profile->encoding = kProfileAnsi;
  profile->begin = 0;
  if (held >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
    profile->encoding = kProfileUtf16;
    profile->littleEndian = head[0] == 0xFF;
    profile->begin = 2;
  } else if (held >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    profile->encoding = kProfileUtf8;
    profile->begin = 3;
  }
}

bool NextUnit(Profile* profile, ProfileCursor* cursor, unsigned short* unit) {
  if (cursor->pending) {
    *unit = cursor->pending;
    cursor->pending = 0;
    return true;
  }
  size_t held;
  const unsigned char* bytes = Peek(profile, cursor->at, &held);
  if (!bytes) return false;
  switch (profile->encoding) {
    case kProfileUtf8: {
      size_t used;
      unsigned code = DecodeUtf8(bytes, profile->length - cursor->at, &used);
      cursor->at += used;
      if (code >= 0x10000) {
        code -= 0x10000;
        cursor->pending = static_cast<unsigned short>(0xDC00 | (code & 0x3FF));
        code = 0xD800 | (code >> 10);
      }
      *unit = static_cast<unsigned short>(code);
      return true;
    }
    case kProfileUtf16:
      if (held < 2) {  // an odd last byte: the low half of a character
        *unit = bytes[0];
        cursor->at += 1;
        return true;
      }
      *unit = profile->littleEndian ? static_cast<unsigned short>(bytes[0] | (bytes[1] << 8))
                                    : static_cast<unsigned short>(bytes[1] | (bytes[0] << 8));
      cursor->at += 2;
      return true;
    default:
      *unit = static_cast<unsigned short>(AnsiToUnicode(bytes[0]));
      cursor->at += 1;
      return true;
  }
}

bool ReadLine(Profile* profile, ProfileCursor* cursor, const LineQuery& query, ProfileLine* line) {
  std::memset(line, 0, sizeof *line);
  ProfileCursor before;
  unsigned short unit;
  if (!StartLine(profile, cursor, &before, &unit)) return false;
  LineState state;
  std::memset(&state, 0, sizeof state);
  line->name = before;
  state.bracket = unit == '[';
  if (unit == '=') line->nameEmpty = true;
  for (bool first = true;; first = false) {
    if (state.bracket && !first) TakeHeaderUnit(query, before, unit, &state, line);
    TakeKeyUnit(query, before, unit, &state, line);
    if (!NeedsEachUnit(query, state, *line)) {
      char targets[5];
      SkipTargets(query, state, *line, targets);
      if (!SkipTo(profile, cursor, targets)) break;
    }
    before = *cursor;
    if (!NextUnit(profile, cursor, &unit)) break;
    if (IsLineEnd(unit)) {
      *cursor = before;
      break;
    }
  }
  if (state.part == kKeyName) {
    line->keyMatches = query.key && NameMatches(line->key, query.keyLength);
  }
  return true;
}

bool FindHeaderStart(Profile* profile, ProfileCursor* cursor, bool* blank) {
  bool utf16 = profile->encoding == kProfileUtf16;
  int low = profile->littleEndian ? 0 : 1;
  cursor->pending = 0;
  for (;;) {
    size_t held;
    const unsigned char* bytes = Peek(profile, cursor->at, &held);
    if (!bytes) return false;
    size_t step = utf16 && held >= 2 ? 2 : 1, whole = held - held % step, i = 0;
    if (!utf16) {
      const void* found = std::memchr(bytes, '[', held);
      if (found) whole = static_cast<size_t>(static_cast<const unsigned char*>(found) - bytes);
      for (i = whole; i > 0 && !IsLineEnd(bytes[i - 1]) && IsBlank(bytes[i - 1]); --i) {
      }
      if (i > 0) *blank = IsLineEnd(bytes[i - 1]);
      i = whole;
      if (found) {
        cursor->at += whole;
        if (*blank) return true;
        cursor->at += 1;
        *blank = false;
        continue;
      }
    }
    for (; i < whole; i += step) {
      unsigned unit = step == 1 ? bytes[i] : bytes[i + low] | (bytes[i + 1 - low] << 8);
      if (unit == '[' && *blank) {
        cursor->at += i;
        return true;
      }
      if (IsLineEnd(static_cast<unsigned short>(unit))) {
        *blank = true;
      } else if (!IsBlank(static_cast<unsigned short>(unit))) {
        *blank = false;
      }
    }
    // After a NUL the line is no longer blank: a hole changes nothing. In
    // UTF-16 that is a whole zero unit, not the zero high half of a line end.
    bool nul = whole > 0 && bytes[whole - 1] == 0 && (step == 1 || bytes[whole - 2] == 0);
    cursor->at = PastHole(*profile, cursor->at + whole, nul ? 0 : 1);
  }
}

bool FindSection(Profile* profile, const char* name, size_t length, ProfileCursor* body) {
  ProfileCursor cursor = {profile->begin, 0};
  bool found = length == 0, blank = true;
  LineQuery query = {};
  query.section = name;
  query.sectionLength = length;
  while (!found && FindHeaderStart(profile, &cursor, &blank)) {
    ProfileLine line;
    ReadLine(profile, &cursor, query, &line);
    found = line.header && line.headerMatches;
    blank = true;
  }
  *body = cursor;
  return found;
}

unsigned ReadProfileText(const char* bytes, size_t length, const char* section, const char* key,
                         const char* fallback, char* buffer, unsigned size) {
  // A small window, so that every way a line can lie across windows is taken.
  unsigned char window[5];
  Profile profile;
  OpenProfile(reinterpret_cast<const unsigned char*>(bytes), -1, length, window, sizeof window,
              &profile);
  return QueryProfile(&profile, kProfileOpened, section, key, fallback, buffer, size);
}

unsigned ReadProfileTextAfterList(const char* bytes, size_t length, const char* section,
                                  unsigned listSize, const char* key, const char* fallback,
                                  char* buffer, unsigned size) {
  static ProfileTable table;
  static char list[4096];
  unsigned char window[5];
  Profile profile;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(bytes);
  OpenProfile(text, -1, length, window, sizeof window, &profile);
  profile.table = &table;
  table.valid = false;
  if (listSize > sizeof list) listSize = sizeof list;
  QueryProfile(&profile, kProfileOpened, section, nullptr, "", list, listSize);
  OpenProfile(text, -1, length, window, sizeof window, &profile);
  profile.table = &table;
  return QueryProfile(&profile, kProfileOpened, section, key, fallback, buffer, size);
}

}  // namespace posix
}  // namespace os
