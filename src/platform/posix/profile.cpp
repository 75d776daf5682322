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
// An ANSI or UTF-8 file is not decoded whole: one pass over its bytes finds
// the lines that open sections (a '[' after nothing but blanks on its line,
// confirmed as a header once that line is decoded), and a section's own lines
// are decoded and parsed when it is first asked for. Every line break and
// bracket is one byte in both encodings and no UTF-8 sequence takes one in,
// except a sequence cut by the end of the file, which takes the rest: so a
// header is decoded from its '[' with the whole file's length, as the whole
// file would be. A UTF-16 file is decoded and parsed whole.
#include "platform/posix/profile.h"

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

// Decodes the character at byte *at onto text and moves *at past it.
void DecodeCharacter(const Profile& profile, size_t* at, Units* text) {
  if (profile.encoding == kProfileUtf8) {
    size_t used;
    AppendCharacter(text, DecodeUtf8(profile.bytes + *at, profile.length - *at, &used));
    *at += used;
  } else {
    text->push_back(static_cast<unsigned short>(AnsiToUnicode(profile.bytes[*at])));
    ++*at;
  }
}

// Appends bytes [begin, end) decoded; begin starts a character.
void DecodeRange(const Profile& profile, size_t begin, size_t end, Units* text) {
  if (profile.encoding == kProfileUtf8) {
    for (size_t at = begin; at < end;) DecodeCharacter(profile, &at, text);
    return;
  }
  unsigned short upper_half[128];
  for (unsigned c = 0; c < 128; ++c) {
    upper_half[c] =
        static_cast<unsigned short>(AnsiToUnicode(static_cast<unsigned char>(0x80 + c)));
  }
  size_t from = text->size();
  text->resize(from + (end - begin));
  unsigned short* out = text->data() + from;
  const unsigned char* bytes = profile.bytes;
  for (size_t i = begin; i < end; ++i)
    *out++ = bytes[i] < 0x80 ? bytes[i] : upper_half[bytes[i] - 0x80];
}

// A whole UTF-16 file (either byte order), its mark left out.
void DecodeUtf16(const unsigned char* bytes, size_t length, Units* text) {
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

// Whether nothing but blanks stands between the line's start and the byte at.
bool StartsLine(const unsigned char* bytes, size_t begin, size_t at) {
  while (at > begin) {
    unsigned char c = bytes[--at];
    if (IsLineEnd(c)) return true;
    if (!IsBlank(c)) return false;
  }
  return true;
}

// Decodes the line that starts with the '[' at byte open; when it is a
// header, adds its section and returns the byte that ends the line, else
// leaves the text as it was and returns 0.
size_t ScanHeader(Profile* profile, size_t open) {
  Units& text = profile->text;
  size_t start = text.size(), at = open;
  while (at < profile->length) {
    size_t before = at;
    DecodeCharacter(*profile, &at, &text);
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
  const unsigned char* bytes = profile->bytes;
  size_t length = profile->length;
  size_t at = begin;
  while (at < length) {
    const void* found = std::memchr(bytes + at, '[', length - at);
    if (!found) break;
    size_t open = static_cast<size_t>(static_cast<const unsigned char*>(found) - bytes);
    at = open + 1;
    if (!StartsLine(bytes, begin, open)) continue;
    size_t line_end = ScanHeader(profile, open);
    if (line_end > at) at = line_end;
  }
}

}  // namespace

void ParseProfile(const char* bytes, size_t length, Profile* profile) {
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(bytes);
  profile->bytes = raw;
  profile->length = length;
  profile->text.clear();
  profile->sections.clear();
  profile->keys.clear();
  if (length >= 2 && ((raw[0] == 0xFF && raw[1] == 0xFE) || (raw[0] == 0xFE && raw[1] == 0xFF))) {
    profile->encoding = kProfileUtf16;
    DecodeUtf16(raw, length, &profile->text);
    AddSection(profile, 0, 0, 0, true);
    ParseLines(profile, 0, 0);
    return;
  }
  bool utf8 = length >= 3 && raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF;
  profile->encoding = utf8 ? kProfileUtf8 : kProfileAnsi;
  size_t begin = utf8 ? 3 : 0;
  AddSection(profile, 0, 0, begin, false);
  ScanSections(profile, begin);
}

void ParseSection(Profile* profile, size_t index) {
  ProfileSection* section = &profile->sections[index];
  if (section->parsed) return;
  size_t start = profile->text.size();
  DecodeRange(*profile, section->body, section->body_end, &profile->text);
  section->first_key = profile->keys.size();
  section->parsed = true;
  ParseLines(profile, start, index);
}

unsigned ReadProfileText(const char* bytes, size_t length, const char* section, const char* key,
                         const char* fallback, char* buffer, unsigned size) {
  Profile profile;
  ParseProfile(bytes, length, &profile);
  return QueryProfile(&profile, kProfileOpened, section, key, fallback, buffer, size);
}

}  // namespace posix
}  // namespace os
