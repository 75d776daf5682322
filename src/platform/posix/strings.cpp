// The string table (LoadStringA) and the OEM conversion (CharToOemA).
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/codepage.h"
#include "string_table.h"

namespace os {

// The table is searched from its start and the first entry with the id wins; an unknown id gives
// an empty text and 0.
int LoadText(ModuleInstance, unsigned id, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const char* text = "";
  for (unsigned i = 0; i < kStringTableCount; ++i) {
    if (kStringTable[i].id == id) {
      text = kStringTable[i].text;
      break;
    }
  }
  size_t length = std::strlen(text);
  // One byte is kept for the terminator: with size 5, a text of 10 characters is cut to 4 and 4 is
  // returned.
  size_t limit = static_cast<size_t>(size) - 1;
  if (length > limit) length = limit;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

void ConvertToOem(const char* source, char* destination) {
  if (!source || !destination) return;
  size_t i = 0;
  for (; source[i]; ++i) {
    // Without the unsigned cast, a byte from 0x80 up could reach the conversion as a negative
    // number.
    destination[i] = static_cast<char>(posix::AnsiToOem(static_cast<unsigned char>(source[i])));
  }
  destination[i] = '\0';
}

}  // namespace os
