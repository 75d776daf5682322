// The list of the backup: for each entry of the table, its file and its key,
// judged by sorvalin.exe's own decision (setup_file/checks.cpp), then by the
// checks of the backup.
#include <cstring>

#include "backup/backup.h"
#include "backup/text.h"

BackupPlan Plan;

namespace {

const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};

// The upper case of a code page 1252 character, as Windows folds names.
unsigned char UpperCaseCp1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 0x10);
  if (c == 0xFF) return 0x9F;
  return c;
}

bool SameFolded(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; ++i) {
    if (UpperCaseCp1252(static_cast<unsigned char>(a[i])) !=
        UpperCaseCp1252(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The length of name without its trailing dots and spaces.
size_t TrimmedLength(const char* name, size_t length) {
  while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) --length;
  return length;
}

bool IsPortName(const char* base, size_t length) {
  if (length != 4) return false;
  if (!SameFolded(base, 3, "COM", 3) && !SameFolded(base, 3, "LPT", 3)) return false;
  unsigned char digit = static_cast<unsigned char>(base[3]);
  return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

void PlanFile(int i, const char* name) {
  BackupItem& item = Plan.files[i];
  item.state = ITEM_LEFT_ALONE;
  item.fileReason = DecideKeyboardFile(
      item.path, Plan.haveSystemDirectory ? Plan.systemDirectory : nullptr, name);
  if (item.fileReason != FILE_ACTED_ON) return;
  if (IsImpossibleFileName(name)) {
    item.state = ITEM_NO_SUCH_NAME;
  } else if (IsDeviceName(name)) {
    item.state = ITEM_DEVICE;
  } else if (!CanCarryFileName(name)) {
    item.state = ITEM_UNSAFE;
  } else {
    item.state = ITEM_TO_SAVE;
    for (int j = 0; j < i; ++j) {
      if (Plan.files[j].state == ITEM_TO_SAVE && IsSameFileName(KeyboardFileTable.names[j], name)) {
        item.state = ITEM_SAME_AS;
        item.sameAs = j;
        break;
      }
    }
  }
}

void PlanKey(int i, const char* name) {
  BackupItem& item = Plan.keys[i];
  LayoutEntry entry;
  item.state = ITEM_NO_KEY;
  if (!ReadLayoutEntry(name, &entry)) return;
  std::memcpy(item.identifier, entry.value, sizeof item.identifier);
  char keyPath[KEY_PATH_SIZE];
  item.state = ITEM_LEFT_ALONE;
  item.keyReason = DecideLayoutKey(keyPath, entry);
  if (item.keyReason != KEY_ACTED_ON) return;
  std::memcpy(item.path, keyPath, sizeof keyPath);
  if (!CanCarryKeyName(entry.value)) {
    item.state = ITEM_UNSAFE;
    return;
  }
  item.state = ITEM_TO_SAVE;
  for (int j = 0; j < i; ++j) {
    if (Plan.keys[j].state == ITEM_TO_SAVE && IsSameKeyName(Plan.keys[j].path, item.path)) {
      item.state = ITEM_SAME_AS;
      item.sameAs = j;
      return;
    }
  }
}

}  // namespace

bool IsDeviceName(const char* name) {
  size_t length = TrimmedLength(name, std::strlen(name));
  const char* dot = static_cast<const char*>(std::memchr(name, '.', length));
  size_t base = dot != nullptr ? static_cast<size_t>(dot - name) : length;
  while (base > 0 && name[base - 1] == ' ') --base;
  if (IsPortName(name, base)) return true;
  for (const char* device : DEVICES) {
    if (SameFolded(name, base, device, std::strlen(device))) return true;
  }
  return false;
}

bool IsSameFileName(const char* a, const char* b) {
  return SameFolded(a, TrimmedLength(a, std::strlen(a)), b, TrimmedLength(b, std::strlen(b)));
}

bool IsSameKeyName(const char* a, const char* b) {
  return SameFolded(a, std::strlen(a), b, std::strlen(b));
}

bool IsImpossibleFileName(const char* name) {
  if (std::strpbrk(name, "\"*?<>|") != nullptr) return true;
  for (; *name != '\0'; ++name) {
    if (static_cast<unsigned char>(*name) < 0x20) return true;
  }
  return false;
}

bool CanCarryFileName(const char* name) {
  return std::strpbrk(name, "\"*?<>") == nullptr && !HoldsCp1252Control(name);
}

bool CanCarryKeyName(const char* name) {
  return std::strpbrk(name, "]\"") == nullptr && !HoldsCp1252Control(name);
}

void PlanBackup() {
  std::memset(&Plan, 0, sizeof Plan);
  Plan.haveSystemDirectory = ReadSystemDirectory(Plan.systemDirectory);
  for (int i = 0; i < KeyboardFileTable.count; ++i) PlanFile(i, KeyboardFileTable.names[i]);
  for (int i = 0; i < KeyboardFileTable.count; ++i) PlanKey(i, KeyboardFileTable.names[i]);
}
