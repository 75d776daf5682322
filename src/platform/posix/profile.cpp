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
#include "platform/posix/profile.h"

#include <vector>

#include "platform/posix/codepage.h"
#include "platform/posix/profile_internal.h"

namespace os {
namespace posix {
namespace {

using Units = std::vector<unsigned short>;

bool IsBlank(unsigned short c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == 0x20; }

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

// The file's bytes as Unicode text, by Wine's choice of encoding: a UTF-8
// mark, else a UTF-16 mark (either order), else the ANSI code page.
void DecodeProfile(const unsigned char* bytes, size_t length, Units* text) {
  text->clear();
  text->reserve(length);
  if (length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    for (size_t i = 3; i < length;) {
      size_t used;
      AppendCharacter(text, DecodeUtf8(bytes + i, length - i, &used));
      i += used;
    }
  } else if (length >= 2 &&
             ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    bool little = bytes[0] == 0xFF;
    for (size_t i = 2; i + 1 < length; i += 2) {
      unsigned low = bytes[little ? i : i + 1], high = bytes[little ? i + 1 : i];
      text->push_back(static_cast<unsigned short>(low | (high << 8)));
    }
  } else {
    unsigned short upper_half[128];
    for (unsigned c = 0; c < 128; ++c) {
      upper_half[c] =
          static_cast<unsigned short>(AnsiToUnicode(static_cast<unsigned char>(0x80 + c)));
    }
    text->resize(length);
    unsigned short* out = text->data();
    for (size_t i = 0; i < length; ++i)
      out[i] = bytes[i] < 0x80 ? bytes[i] : upper_half[bytes[i] - 0x80];
  }
}

void AddKey(Profile* profile, size_t start, size_t name_end, size_t value, size_t end,
            bool has_value) {
  ProfileKey key;
  key.name = start;
  key.name_length = TextLength(profile->text, start, name_end);
  key.value = value;
  key.value_length = has_value ? TextLength(profile->text, value, end) : 0;
  key.has_value = has_value;
  profile->keys.push_back(key);
  ++profile->sections.back().key_count;
}

// One trimmed line: a section header, else a key.
void ParseLine(Profile* profile, size_t start, size_t end, bool* previous_unnamed) {
  const Units& text = profile->text;
  if (text[start] == '[') {
    size_t close = end;
    while (close > start && text[close - 1] != ']') --close;
    if (close > start) {
      size_t name = start + 1, name_end = close - 1;
      Trim(text, &name, &name_end);
      profile->sections.push_back(
          ProfileSection{name, TextLength(text, name, name_end), profile->keys.size(), 0});
      *previous_unnamed = false;
      return;
    }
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
  bool first = profile->sections.back().key_count == 0;
  if (name_end == start && !first && *previous_unnamed) return;
  AddKey(profile, start, name_end, value, end, has_value);
  *previous_unnamed = profile->keys.back().name_length == 0;
}

}  // namespace

void ParseProfile(const char* bytes, size_t length, Profile* profile) {
  DecodeProfile(reinterpret_cast<const unsigned char*>(bytes), length, &profile->text);
  profile->sections.assign(1, ProfileSection{0, 0, 0, 0});
  profile->keys.clear();
  const Units& text = profile->text;
  size_t next = 0, size = text.size();
  bool previous_unnamed = false;
  while (next < size) {
    size_t start = next;
    while (next < size && text[next] != '\n' && text[next] != '\r') ++next;
    size_t end = next;
    while (next < size && (text[next] == '\n' || text[next] == '\r')) ++next;
    Trim(text, &start, &end);
    if (start < end) ParseLine(profile, start, end, &previous_unnamed);
  }
}

unsigned ReadProfileText(const char* bytes, size_t length, const char* section, const char* key,
                         const char* fallback, char* buffer, unsigned size) {
  Profile profile;
  ParseProfile(bytes, length, &profile);
  return QueryProfile(&profile, kProfileOpened, section, key, fallback, buffer, size);
}

}  // namespace posix
}  // namespace os
