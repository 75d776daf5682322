// The table of a section's keys that a key list fills as it returns them, so
// that the lookups of their values that follow answer from the same pass,
// from the same version of the file, without reading it again. Only the
// first line of a name counts, as for a lookup: a later line of the same name
// is never kept, and a name whose first line has no '=' answers the fallback.
// Such lines are not listed and take no place: each leaves only the
// fingerprint of its name, by which a listed key of that name after it is
// known to be hidden. (Two names of one fingerprint would take a listed key
// for hidden; with 64 bits and at most a few thousand names, that is left to
// chance.)
#include <cstring>

#include "platform/posix/codepage.h"
#include "platform/posix/profile_internal.h"

namespace os {
namespace posix {
namespace {

bool SameName(const ProfileTable& table, const TableKey& a, const TableKey& b) {
  if (a.nameLength != b.nameLength) return false;
  for (size_t i = 0; i < a.nameLength; ++i) {
    if (LowerAscii(table.names[a.nameAt + i]) != LowerAscii(table.names[b.nameAt + i])) {
      return false;
    }
  }
  return true;
}

// ASCII case aside, byte for byte, as two section names find the same one.
bool SameSection(const ProfileTable& table, const char* section, size_t length) {
  if (table.sectionLength != length) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned short a = static_cast<unsigned char>(table.section[i]);
    unsigned short b = static_cast<unsigned char>(section[i]);
    if (LowerAscii(a) != LowerAscii(b)) return false;
  }
  return true;
}

// The slot of a fingerprint among the hidden names: the one that holds it,
// or the free one where it would go.
size_t HiddenSlot(const ProfileTable& table, unsigned long long print) {
  size_t slot = static_cast<size_t>(print % kTableHidden);
  while (table.hidden[slot] != 0 && table.hidden[slot] != print) slot = (slot + 1) % kTableHidden;
  return slot;
}

// A fingerprint as the hidden names hold it: never 0, which marks a free slot.
unsigned long long HiddenPrint(unsigned long long print) { return print ? print : 1; }

// Whether the table has room to tell the hidden names apart from the others.
bool HiddenRoom(const ProfileTable& table) { return table.hiddenCount < kTableHidden / 4 * 3; }

void Hide(ProfileTable* table, unsigned long long print) {
  if (!HiddenRoom(*table)) return;
  size_t slot = HiddenSlot(*table, print);
  if (table->hidden[slot] != 0) return;
  table->hidden[slot] = print;
  ++table->hiddenCount;
}

}  // namespace

unsigned long long NextFingerprint(unsigned long long print, unsigned short unit) {
  const unsigned long long kPrime = 1099511628211ULL;  // FNV-1a's
  unit = LowerAscii(unit);
  print = (print ^ (unit & 0xFF)) * kPrime;
  return (print ^ (unit >> 8)) * kPrime;
}

void StartTable(ProfileTable* table, const char* section, size_t length) {
  table->valid = false;
  table->count = 0;
  table->sectionLength = 0;
  table->namesUsed = 0;
  if (table->hiddenCount > 0) std::memset(table->hidden, 0, sizeof table->hidden);
  table->hiddenCount = 0;
  if (length > kTableSection) return;
  std::memcpy(table->section, section, length);
  table->sectionLength = length;
  table->valid = true;
}

void KeepNextKey(ProfileTable* table, LineQuery* query) {
  bool room = table && table->valid && table->count < kTableKeys && HiddenRoom(*table);
  query->keepName = room ? table->names + table->namesUsed : nullptr;
  query->keepNameSize = room ? kTableNames - table->namesUsed : 0;
  query->keepValue = room ? table->keys[table->count].value : nullptr;
  query->keepValueSize = room ? kTableValue : 0;
}

void KeepKey(ProfileTable* table, const ProfileLine& line) {
  if (!table || !table->valid || table->count >= kTableKeys || !HiddenRoom(*table)) return;
  size_t length = line.key.length;
  if (length == 0 || line.key.first == ';') return;
  unsigned long long print = HiddenPrint(line.key.lengthPrint);
  if (!line.hasValue) {
    Hide(table, print);
    return;
  }
  if (length > kTableNames - table->namesUsed) return;
  TableKey& key = table->keys[table->count];
  key.nameAt = table->namesUsed;
  key.nameLength = length;
  for (size_t i = 0; i < table->count; ++i) {
    if (SameName(*table, table->keys[i], key)) return;
  }
  key.hasValue = table->hidden[HiddenSlot(*table, print)] == 0;
  key.valueLength = line.valueText.length;
  key.first = line.valueText.first;
  key.last = line.valueText.last;
  key.valueHeld = key.valueLength < kTableValue ? key.valueLength : kTableValue;
  table->namesUsed += length;
  ++table->count;
}

const TableKey* FindKeptKey(const ProfileTable* table, const char* section, size_t sectionLength,
                            const char* key, size_t keyLength) {
  if (!table || !table->valid || !SameSection(*table, section, sectionLength)) return nullptr;
  for (size_t k = 0; k < table->count; ++k) {
    const TableKey& kept = table->keys[k];
    if (kept.nameLength != keyLength) continue;
    size_t i = 0;
    while (i < keyLength) {
      unsigned short wanted =
          static_cast<unsigned short>(AnsiToUnicode(static_cast<unsigned char>(key[i])));
      if (LowerAscii(table->names[kept.nameAt + i]) != LowerAscii(wanted)) break;
      ++i;
    }
    if (i == keyLength) return &kept;
  }
  return nullptr;
}

}  // namespace posix
}  // namespace os
