// The table of a section's keys that a key list fills as it reads them, so
// that the lookups of their values that follow answer from the same pass,
// from the same version of the file, without reading it again. Only the
// first line of a name counts, as for a lookup: a later line of the same name
// is never kept, and a first line without a value answers the fallback.
#include <cstring>

#include "platform/posix/codepage.h"
#include "platform/posix/profile_internal.h"

namespace os {
namespace posix {
namespace {

unsigned short LowerAscii(unsigned short c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned short>(c + 32) : c;
}

bool SameName(const TableKey& a, const TableKey& b) {
  if (a.name_length != b.name_length) return false;
  for (size_t i = 0; i < a.name_length; ++i) {
    if (LowerAscii(a.name[i]) != LowerAscii(b.name[i])) return false;
  }
  return true;
}

// ASCII case aside, byte for byte, as two section names find the same one.
bool SameSection(const ProfileTable& table, const char* section, size_t length) {
  if (table.section_length != length) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned short a = static_cast<unsigned char>(table.section[i]);
    unsigned short b = static_cast<unsigned char>(section[i]);
    if (LowerAscii(a) != LowerAscii(b)) return false;
  }
  return true;
}

}  // namespace

void StartTable(ProfileTable* table, const char* section, size_t length) {
  table->valid = false;
  table->count = 0;
  table->section_length = 0;
  if (length > kTableSection) return;
  std::memcpy(table->section, section, length);
  table->section_length = length;
  table->valid = true;
}

void KeepNextKey(ProfileTable* table, LineQuery* query) {
  bool room = table && table->valid && table->count < kTableKeys;
  query->keep_name = room ? table->keys[table->count].name : nullptr;
  query->keep_value = room ? table->keys[table->count].value : nullptr;
}

void KeepKey(ProfileTable* table, const ProfileLine& line) {
  if (!table || !table->valid || table->count >= kTableKeys) return;
  size_t length = line.key.length;
  if (length == 0 || length > kTableName || line.key.first == ';') return;
  TableKey& key = table->keys[table->count];
  key.name_length = length;
  for (size_t i = 0; i < table->count; ++i) {
    if (SameName(table->keys[i], key)) return;
  }
  key.has_value = line.has_value;
  key.value_length = line.has_value ? line.value_text.length : 0;
  key.first = line.value_text.first;
  key.last = line.value_text.last;
  key.value_held = key.value_length < kTableValue ? key.value_length : kTableValue;
  ++table->count;
}

const TableKey* FindKeptKey(const ProfileTable* table, const char* section, size_t section_length,
                            const char* key, size_t key_length) {
  if (!table || !table->valid || !SameSection(*table, section, section_length)) return nullptr;
  for (size_t k = 0; k < table->count; ++k) {
    const TableKey& kept = table->keys[k];
    if (kept.name_length != key_length) continue;
    size_t i = 0;
    while (i < key_length) {
      unsigned short wanted =
          static_cast<unsigned short>(AnsiToUnicode(static_cast<unsigned char>(key[i])));
      if (LowerAscii(kept.name[i]) != LowerAscii(wanted)) break;
      ++i;
    }
    if (i == key_length) return &kept;
  }
  return nullptr;
}

}  // namespace posix
}  // namespace os
