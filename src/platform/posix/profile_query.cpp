// Lookups in a parsed profile, with GetPrivateProfileStringA's results and
// cuts:
// - a value is cut to size - 1 characters; quotes enclosing it are taken off,
//   and when it is cut exactly at its closing quote one more character goes,
//   as Wine's PROFILE_CopyEntry does;
// - a key or section list holds each name closed by a zero and the list by a
//   second zero; one that does not fit returns size - 2, closed by two zeros;
// - an empty list or a missing key gives the fallback (trailing spaces off,
//   quotes off); when the file could not be opened, the fallback as it is.
#include <cstring>
#include <vector>

#include "platform/posix/codepage.h"
#include "platform/posix/profile_internal.h"

namespace os {
namespace posix {
namespace {

using Units = std::vector<unsigned short>;

bool IsBlank(unsigned short c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == 0x20; }

unsigned short LowerAscii(unsigned short c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned short>(c + 32) : c;
}

void ToUnits(const char* ansi, Units* units) {
  units->clear();
  for (; *ansi; ++ansi) {
    units->push_back(static_cast<unsigned short>(AnsiToUnicode(static_cast<unsigned char>(*ansi))));
  }
}

void TrimUnits(Units* units) {
  size_t start = 0, end = units->size();
  while (start < end && IsBlank((*units)[start])) ++start;
  while (end > start && IsBlank((*units)[end - 1])) --end;
  *units =
      Units(units->begin() + static_cast<long>(start), units->begin() + static_cast<long>(end));
}

bool SameName(const Profile& profile, size_t name, size_t length, const Units& query) {
  if (length != query.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (LowerAscii(profile.text[name + i]) != LowerAscii(query[i])) return false;
  }
  return true;
}

// The first section of that name, its keys parsed.
const ProfileSection* FindSection(Profile* profile, const Units& name) {
  for (size_t i = 0; i < profile->sections.size(); ++i) {
    const ProfileSection& section = profile->sections[i];
    if (!SameName(*profile, section.name, section.name_length, name)) continue;
    ParseSection(profile, i);
    return &profile->sections[i];
  }
  return nullptr;
}

// Copies length characters, quotes off; returns the characters placed.
unsigned CopyEntry(const unsigned short* value, size_t length, char* buffer, unsigned size) {
  bool quoted =
      length > 1 && (value[0] == '"' || value[0] == '\'') && value[length - 1] == value[0];
  if (quoted) ++value, --length;
  size_t placed = length < size - 1 ? length : size - 1;
  if (quoted && size >= length && placed > 0) --placed;
  for (size_t i = 0; i < placed; ++i) buffer[i] = static_cast<char>(UnicodeToAnsi(value[i]));
  buffer[placed] = '\0';
  return static_cast<unsigned>(placed);
}

unsigned CopyFallback(const Units& fallback, char* buffer, unsigned size) {
  return CopyEntry(fallback.data(), fallback.size(), buffer, size);
}

unsigned CopyPlain(const Units& text, char* buffer, unsigned size) {
  size_t placed = text.size() < size - 1 ? text.size() : size - 1;
  for (size_t i = 0; i < placed; ++i) buffer[i] = static_cast<char>(UnicodeToAnsi(text[i]));
  buffer[placed] = '\0';
  return static_cast<unsigned>(placed);
}

// Places one name of a list at *used, cut to leave room for the list's end.
void PlaceName(const unsigned short* name, size_t length, char* buffer, unsigned size,
               unsigned* used) {
  size_t room = size - *used;
  size_t placed = length < room - 2 ? length : room - 2;
  for (size_t i = 0; i < placed; ++i) buffer[*used + i] = static_cast<char>(UnicodeToAnsi(name[i]));
  buffer[*used + placed] = '\0';
  *used += static_cast<unsigned>(placed + 1);
}

// The key names of the first section of that name (Wine's PROFILE_GetSection).
unsigned ListKeys(Profile* parsed, const Units& name, char* buffer, unsigned size, bool* cut) {
  const ProfileSection* section = FindSection(parsed, name);
  const Profile& profile = *parsed;
  buffer[0] = '\0';
  if (!section) return 0;
  unsigned used = 0;
  for (size_t k = 0; k < section->key_count && size - used > 2; ++k) {
    const ProfileKey& key = profile.keys[section->first_key + k];
    if (!key.has_value || (key.name_length > 0 && profile.text[key.name] == ';')) continue;
    PlaceName(&profile.text[key.name], key.name_length, buffer, size, &used);
    if (size - used < 2) break;
  }
  if (size - used <= 1) {
    buffer[size - 2] = buffer[size - 1] = '\0';
    *cut = true;
    return size - 2;
  }
  buffer[used] = '\0';
  return used;
}

// The named sections in file order (Wine's PROFILE_GetSectionNames).
unsigned ListSections(const Profile& profile, char* buffer, unsigned size, bool* cut) {
  unsigned used = 0;
  for (const ProfileSection& section : profile.sections) {
    if (section.name_length == 0) continue;
    if (section.name_length + 1 >= size - 1 - used) {
      PlaceName(&profile.text[section.name], section.name_length, buffer, size, &used);
      buffer[size - 2] = buffer[size - 1] = '\0';
      *cut = true;
      return size - 2;
    }
    PlaceName(&profile.text[section.name], section.name_length, buffer, size, &used);
  }
  buffer[used] = '\0';
  return used;
}

unsigned ReadValue(Profile* parsed, const char* section, const char* key, const Units& fallback,
                   char* buffer, unsigned size) {
  Units section_name, key_name;
  ToUnits(section, &section_name);
  ToUnits(key, &key_name);
  TrimUnits(&section_name);
  TrimUnits(&key_name);
  if (const ProfileSection* found = FindSection(parsed, section_name)) {
    const Profile& profile = *parsed;
    for (size_t k = 0; k < found->key_count; ++k) {
      const ProfileKey& entry = profile.keys[found->first_key + k];
      if (!SameName(profile, entry.name, entry.name_length, key_name)) continue;
      if (!entry.has_value) break;
      return CopyEntry(&profile.text[entry.value], entry.value_length, buffer, size);
    }
  }
  return CopyFallback(fallback, buffer, size);
}

// Wine takes trailing spaces off a value's fallback, keeping one of a blank one.
void TrimFallback(Units* fallback) {
  size_t length = fallback->size();
  while (length > 1 && (*fallback)[length - 1] == ' ') --length;
  fallback->resize(length);
}

}  // namespace

unsigned QueryProfile(Profile* profile, int access, const char* section, const char* key,
                      const char* fallback, char* buffer, unsigned size) {
  if (!buffer || size == 0) return 0;
  Units fallback_text;
  ToUnits(fallback ? fallback : "", &fallback_text);
  if (key && section) {
    TrimFallback(&fallback_text);
    if (access != kProfileOpened) return CopyPlain(fallback_text, buffer, size);
    return ReadValue(profile, section, key, fallback_text, buffer, size);
  }
  // A list is made aside: only the part the result counts reaches the buffer.
  std::vector<char> list(size > 1 ? size : 2, '\0');
  unsigned placed = 0;
  bool cut = false;
  if (access == kProfileOpened && size > 1) {
    if (section) {
      Units name;
      ToUnits(section, &name);
      placed = ListKeys(profile, name, list.data(), size, &cut);
    } else {
      placed = ListSections(*profile, list.data(), size, &cut);
    }
  }
  if (section && list[0] == '\0') return CopyFallback(fallback_text, buffer, size);
  std::memcpy(buffer, list.data(), placed);
  buffer[placed] = '\0';
  // Wine leaves the last character of a cut list; Windows closes it with a zero.
  if (cut) buffer[size - 1] = '\0';
  return placed;
}

}  // namespace posix
}  // namespace os
