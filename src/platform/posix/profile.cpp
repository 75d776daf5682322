// The profile parser and its lookups, with Wine's rules:
// - lines end at CR and/or LF; lines, names and values are trimmed of blanks
//   (tab, LF, VT, FF, CR, space and ^Z);
// - "[name]" opens a section, its name running to the last ']' and trimmed;
//   keys before any section belong to a nameless one;
// - "name=value" is a key; a line without '=' is a key without a value;
//   a line holding a NUL ends its name or value there;
// - a lookup reads only the first section of a name and the first key of a
//   name; a key without a value gives the fallback;
// - a key list skips keys without a value and names starting with ';'.
//
// An ANSI or UTF-8 file is neither held nor decoded whole: one pass over its
// bytes, a window at a time, finds the lines that open sections (a '[' after
// nothing but blanks on its line, confirmed as a header once that line is
// decoded), and a section's own lines are read again, decoded and parsed when
// it is first asked for. Every line break and bracket is one byte in both
// encodings and no UTF-8 sequence takes one in, except a sequence cut by the
// end of the file, which takes the rest: so a line decoded from its start,
// with the whole file's length, reads as in the whole file. A UTF-16 file is
// read, decoded and parsed whole.
#include "platform/posix/profile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix/codepage.h"
#include "platform/posix/profile_internal.h"

namespace os {
namespace posix {
namespace {

using Units = std::vector<unsigned short>;

bool IsBlank(unsigned short c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == 0x20; }
bool IsLineEnd(unsigned short c) { return c == '\n' || c == '\r'; }

// The part of [start, end) before its first NUL, as Wine's C strings end.
size_t TextLength(const Units& text, size_t start, size_t end) {
  size_t i = start;
  while (i < end && text[i] != 0) ++i;
  return i - start;
}

void Trim(const Units& text, size_t* start, size_t* end) {
  while (*start < *end && IsBlank(text[*start])) ++*start;
  while (*end > *start && IsBlank(text[*end - 1])) --*end;
}

void AppendCharacter(Units* text, unsigned code) {
  if (code >= 0x10000) {
    code -= 0x10000;
    text->push_back(static_cast<unsigned short>(0xD800 | (code >> 10)));
    text->push_back(static_cast<unsigned short>(0xDC00 | (code & 0x3FF)));
  } else {
    text->push_back(static_cast<unsigned short>(code));
  }
}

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
  return done;
}

// The bytes from at, as far as the window holds them (at least the next
// character's: four bytes, or those left); null when they cannot be read.
const unsigned char* Peek(Profile* profile, size_t at, size_t* held) {
  if (at >= profile->length) return nullptr;
  size_t need = profile->length - at < 4 ? profile->length - at : 4;
  if (at < profile->window_start || at + need > profile->window_start + profile->window_held) {
    profile->window_start = at;
    profile->window_held = ReadBytes(*profile, at, profile->window.data(), profile->window.size());
    if (profile->window_held < need) {
      profile->window_held = 0;
      return nullptr;
    }
  }
  *held = profile->window_start + profile->window_held - at;
  return profile->window.data() + (at - profile->window_start);
}

// Decodes the character at byte *at onto text and moves *at past it; false
// when it cannot be read.
bool DecodeCharacter(Profile* profile, size_t* at, Units* text) {
  size_t held;
  const unsigned char* bytes = Peek(profile, *at, &held);
  if (!bytes) return false;
  if (profile->encoding == kProfileUtf8) {
    size_t used;
    AppendCharacter(text, DecodeUtf8(bytes, profile->length - *at, &used));
    *at += used;
  } else {
    text->push_back(static_cast<unsigned short>(AnsiToUnicode(bytes[0])));
    ++*at;
  }
  return true;
}

// Appends bytes [begin, end) decoded; begin starts a character.
void DecodeRange(Profile* profile, size_t begin, size_t end, Units* text) {
  if (profile->encoding == kProfileUtf8) {
    for (size_t at = begin; at < end && DecodeCharacter(profile, &at, text);) {
    }
    return;
  }
  unsigned short upper_half[128];
  for (unsigned c = 0; c < 128; ++c) {
    upper_half[c] =
        static_cast<unsigned short>(AnsiToUnicode(static_cast<unsigned char>(0x80 + c)));
  }
  for (size_t at = begin; at < end;) {
    size_t held;
    const unsigned char* bytes = Peek(profile, at, &held);
    if (!bytes) break;
    size_t count = held < end - at ? held : end - at;
    size_t from = text->size();
    text->resize(from + count);
    unsigned short* out = text->data() + from;
    for (size_t i = 0; i < count; ++i)
      out[i] = bytes[i] < 0x80 ? bytes[i] : upper_half[bytes[i] - 0x80];
    at += count;
  }
}

// A whole UTF-16 file (either byte order), its mark left out.
void DecodeUtf16(const unsigned char* bytes, size_t length, Units* text) {
  if (length < 2) return;
  bool little = bytes[0] == 0xFF;
  text->reserve(length / 2);
  for (size_t i = 2; i + 1 < length; i += 2) {
    unsigned low = bytes[little ? i : i + 1], high = bytes[little ? i + 1 : i];
    text->push_back(static_cast<unsigned short>(low | (high << 8)));
  }
}

// Whether the trimmed line [start, end) is a section header, and its name.
bool HeaderName(const Units& text, size_t start, size_t end, size_t* name, size_t* length) {
  if (text[start] != '[') return false;
  size_t close = end;
  while (close > start && text[close - 1] != ']') --close;
  if (close == start) return false;
  size_t name_end = close - 1;
  *name = start + 1;
  Trim(text, name, &name_end);
  *length = TextLength(text, *name, name_end);
  return true;
}

void AddSection(Profile* profile, size_t name, size_t length, size_t body, bool parsed) {
  profile->sections.push_back(
      ProfileSection{name, length, profile->keys.size(), 0, body, profile->length, parsed});
}

void AddKey(Profile* profile, ProfileSection* section, size_t start, size_t name_end, size_t value,
            size_t end, bool has_value) {
  ProfileKey key;
  key.name = start;
  key.name_length = TextLength(profile->text, start, name_end);
  key.value = value;
  key.value_length = has_value ? TextLength(profile->text, value, end) : 0;
  key.has_value = has_value;
  profile->keys.push_back(key);
  ++section->key_count;
}

// One trimmed line: a section header (when headers may come), else a key of
// the current section.
void ParseLine(Profile* profile, size_t start, size_t end, size_t* current,
               bool* previous_unnamed) {
  const Units& text = profile->text;
  size_t name, length;
  if (HeaderName(text, start, end, &name, &length)) {
    AddSection(profile, name, length, 0, true);
    *current = profile->sections.size() - 1;
    *previous_unnamed = false;
    return;
  }
  size_t equals = start;
  while (equals < end && text[equals] != '=') ++equals;
  size_t name_end = end, value = end;
  bool has_value = equals < end;
  if (has_value) {
    name_end = equals;
    while (name_end > start && IsBlank(text[name_end - 1])) --name_end;
    value = equals + 1;
    while (value < end && IsBlank(text[value])) ++value;
  }
  // An unnamed key follows only a named one (or starts its section).
  ProfileSection* section = &profile->sections[*current];
  bool first = section->key_count == 0;
  if (name_end == start && !first && *previous_unnamed) return;
  AddKey(profile, section, start, name_end, value, end, has_value);
  *previous_unnamed = profile->keys.back().name_length == 0;
}

// Parses the lines of text [next, size) into keys of the section current.
void ParseLines(Profile* profile, size_t next, size_t current) {
  const Units& text = profile->text;
  size_t size = text.size();
  bool previous_unnamed = false;
  while (next < size) {
    size_t start = next;
    while (next < size && !IsLineEnd(text[next])) ++next;
    size_t end = next;
    while (next < size && IsLineEnd(text[next])) ++next;
    Trim(text, &start, &end);
    if (start < end) ParseLine(profile, start, end, &current, &previous_unnamed);
  }
}

// Whether only blanks stand since the last line end, after the count bytes
// at bytes, when it was blank before them.
bool BlankSince(const unsigned char* bytes, size_t count, bool blank_before) {
  while (count > 0) {
    unsigned char c = bytes[--count];
    if (IsLineEnd(c)) return true;
    if (!IsBlank(c)) return false;
  }
  return blank_before;
}

// Decodes the line that starts with the '[' at byte open; when it is a
// header, adds its section and returns the byte that ends the line, else
// leaves the text as it was and returns 0.
size_t ScanHeader(Profile* profile, size_t open) {
  Units& text = profile->text;
  size_t start = text.size(), at = open;
  while (at < profile->length) {
    size_t before = at;
    if (!DecodeCharacter(profile, &at, &text)) break;
    if (IsLineEnd(text.back())) {
      text.pop_back();
      at = before;
      break;
    }
  }
  size_t end = text.size(), name, length;
  Trim(text, &start, &end);
  if (start == end || !HeaderName(text, start, end, &name, &length)) {
    text.resize(start);
    return 0;
  }
  profile->sections.back().body_end = open;
  AddSection(profile, name, length, at, false);
  return at;
}

// Finds the sections of an ANSI or UTF-8 file, whose text starts at begin.
void ScanSections(Profile* profile, size_t begin) {
  size_t at = begin;
  bool blank = true;  // only blanks since the last line end
  while (at < profile->length) {
    size_t held;
    const unsigned char* bytes = Peek(profile, at, &held);
    if (!bytes) {
      profile->length = at;  // the file ended early
      break;
    }
    const void* found = std::memchr(bytes, '[', held);
    size_t before =
        found ? static_cast<size_t>(static_cast<const unsigned char*>(found) - bytes) : held;
    blank = BlankSince(bytes, before, blank);
    if (!found) {
      at += held;
      continue;
    }
    size_t open = at + before;
    bool starts_line = blank;
    at = open + 1;
    blank = false;
    if (!starts_line) continue;
    size_t line_end = ScanHeader(profile, open);
    if (line_end > at) at = line_end;
  }
  for (ProfileSection& section : profile->sections) {
    if (section.body_end > profile->length) section.body_end = profile->length;
    if (section.body > section.body_end) section.body = section.body_end;
  }
}

// Parses the profile whose bytes are set: a UTF-16 one whole, else its
// sections found.
void StartProfile(Profile* profile) {
  profile->text.clear();
  profile->sections.clear();
  profile->keys.clear();
  profile->window_start = profile->window_held = 0;
  size_t marked = 0;
  const unsigned char* head = Peek(profile, 0, &marked);
  if (marked >= 2 &&
      ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
    profile->encoding = kProfileUtf16;
    std::vector<unsigned char> bytes(profile->length);
    size_t length = ReadBytes(*profile, 0, bytes.data(), bytes.size());
    DecodeUtf16(bytes.data(), length, &profile->text);
    AddSection(profile, 0, 0, 0, true);
    ParseLines(profile, 0, 0);
    return;
  }
  bool utf8 = marked >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
  profile->encoding = utf8 ? kProfileUtf8 : kProfileAnsi;
  size_t begin = utf8 ? 3 : 0;
  AddSection(profile, 0, 0, begin, false);
  ScanSections(profile, begin);
}

}  // namespace

void ParseProfile(const char* bytes, size_t length, size_t window, Profile* profile) {
  profile->bytes = reinterpret_cast<const unsigned char*>(bytes);
  profile->file = -1;
  profile->length = length;
  profile->window.resize(window > 4 ? window : 4);
  StartProfile(profile);
}

void ParseProfileFile(int file, size_t length, Profile* profile) {
  profile->bytes = nullptr;
  profile->file = file;
  profile->length = length;
  profile->window.resize(64 * 1024);
  StartProfile(profile);
}

void ParseSection(Profile* profile, size_t index) {
  ProfileSection* section = &profile->sections[index];
  if (section->parsed) return;
  size_t start = profile->text.size();
  DecodeRange(profile, section->body, section->body_end, &profile->text);
  section = &profile->sections[index];
  section->first_key = profile->keys.size();
  section->parsed = true;
  ParseLines(profile, start, index);
}

unsigned ReadProfileText(const char* bytes, size_t length, const char* section, const char* key,
                         const char* fallback, char* buffer, unsigned size) {
  // A small window, so that every way a line can lie across windows is taken.
  Profile profile;
  ParseProfile(bytes, length, 5, &profile);
  return QueryProfile(&profile, kProfileOpened, section, key, fallback, buffer, size);
}

}  // namespace posix
}  // namespace os
