// How the companion's lines show text that is not its own: names read in
// their wide form, and the system's words for a result code.
#include "backup/shown_text.h"

#include "backup/text.h"

#include <cstdio>
#include <cstring>

#include "platform/backup_platform.h"

namespace {

// The system's text of a result code, in UTF-16 units with its terminator.
constexpr unsigned ERROR_TEXT_UNITS = 512;

// One unit of wide text as a line shows it: printable ASCII as it stands,
// another character in the ANSI code page when it has one there, and
// anything else, control characters too, as <U+XXXX>.
int ShowUnit(char* shown, unsigned size, char16_t unit) {
  if (unit >= 0x20 && unit < 0x7F) return std::snprintf(shown, size, "%c", static_cast<char>(unit));
  if (os::WideToAnsi(&unit, 1, shown, size) && !HoldsAsciiControl(shown)) {
    return static_cast<int>(std::strlen(shown));
  }
  return std::snprintf(shown, size, "<U+%04X>", static_cast<unsigned>(unit));
}

}  // namespace

void ShowWide(char* shown, const char16_t* text, unsigned long length) {
  if (os::WideToAnsi(text, static_cast<unsigned>(length), shown, SHOWN_TEXT_SIZE) &&
      !HoldsAsciiControl(shown)) {
    return;
  }
  unsigned used = 0;
  for (unsigned long i = 0; i < length; ++i) {
    char unit[16];
    int size = ShowUnit(unit, sizeof unit, text[i]);
    if (size < 0 || used + static_cast<unsigned>(size) >= SHOWN_TEXT_SIZE) {
      std::snprintf(shown, SHOWN_TEXT_SIZE, "(a name of %lu characters, too long to show)", length);
      return;
    }
    std::memcpy(shown + used, unit, static_cast<size_t>(size));
    used += static_cast<unsigned>(size);
  }
  shown[used] = '\0';
}

void ShowError(char* shown, long code) {
  int used = std::snprintf(shown, ERROR_SHOWN_SIZE, "error %ld", code);
  char16_t text[ERROR_TEXT_UNITS];
  unsigned length = 0;
  if (used < 0 || !os::DescribeError(code, text, ERROR_TEXT_UNITS, &length)) return;
  // One line: its line ends dropped at its end and made spaces within it.
  while (length > 0 &&
         (text[length - 1] == u'\r' || text[length - 1] == u'\n' || text[length - 1] == u' ')) {
    --length;
  }
  unsigned kept = 0;
  for (unsigned i = 0; i < length; ++i) {
    if (text[i] == u'\r' && i + 1 < length && text[i + 1] == u'\n') continue;
    text[kept++] = text[i] == u'\r' || text[i] == u'\n' ? u' ' : text[i];
  }
  if (kept == 0) return;
  char words[SHOWN_TEXT_SIZE];
  ShowWide(words, text, kept);
  std::snprintf(shown + used, ERROR_SHOWN_SIZE - static_cast<unsigned>(used), " (%s)", words);
}
