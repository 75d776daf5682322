// The companion's name checks (backup/names.h): devices, one file's or
// key's spellings in code page 1252, and what the saved files can carry.
#include "backup/names.h"

#include <cstring>

#include "backup/text.h"

namespace {

const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};

// The capital of a code page 1252 character, as Windows folds names.
unsigned char UpperCaseCp1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
  // These capitals sit 0x20 lower, so 0xE9 becomes 0xC9; 0xF7 is the division sign, which has no
  // capital.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  // These three letters have their capitals only 0x10 lower: 0x9A becomes 0x8A.
  if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 0x10);
  if (c == 0xFF) return 0x9F;
  return c;
}

// Lengths are passed in because callers compare parts of longer strings, which end without a zero.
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
  // Checked first, so that the reads of base[0] to base[3] stay inside the name.
  if (length != 4) return false;
  if (!SameFolded(base, 3, "COM", 3) && !SameFolded(base, 3, "LPT", 3)) return false;
  unsigned char digit = static_cast<unsigned char>(base[3]);
  // Code page 1252 has superscript 1, 2 and 3 at 0xB9, 0xB2 and 0xB3, which Windows also takes as
  // port digits.
  return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

}  // namespace

bool IsDeviceName(const char* name) {
  size_t length = TrimmedLength(name, std::strlen(name));
  // The first dot ends the base, whatever follows: "com1 .tar.gz" gives "com1 ", then "com1" once
  // its space is dropped, a port.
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

// Unlike file names, key names keep trailing dots and spaces, so nothing is trimmed.
bool IsSameKeyName(const char* a, const char* b) {
  return SameFolded(a, std::strlen(a), b, std::strlen(b));
}

bool IsImpossibleFileName(const char* name) {
  if (std::strpbrk(name, "\"*?<>|") != nullptr) return true;
  for (; *name != '\0'; ++name) {
    // Without the cast, a signed char would make bytes from 0x80 up negative and count them as
    // controls.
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
