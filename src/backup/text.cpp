// The companion's text rules (backup/text.h): control characters, the ASCII
// fold, wide lengths and the line sink.
#include "backup/text.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The line being formatted.
char Line[LINE_TEXT_SIZE];

bool IsAsciiControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

bool HoldsCp1252Control(const char* text) {
  for (; *text != '\0'; ++text) {
    unsigned char c = static_cast<unsigned char>(*text);
    if (IsAsciiControl(c) || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) {
      return true;
    }
  }
  return false;
}

bool HoldsAsciiControl(const char* text) {
  for (; *text != '\0'; ++text) {
    if (IsAsciiControl(static_cast<unsigned char>(*text))) return true;
  }
  return false;
}

bool HoldsWideC0Control(const char16_t* text, unsigned long length) {
  for (unsigned long i = 0; i < length; ++i) {
    if (text[i] < 0x20) return true;
  }
  return false;
}

char16_t FoldAscii(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit;
}

unsigned long WideLength(const char16_t* text, unsigned long limit) {
  unsigned long length = 0;
  while (length < limit && text[length] != u'\0') ++length;
  return length;
}

void EmitLine(const LineSink& sink, unsigned size, const char* format, ...) {
  if (size > sizeof Line) size = sizeof Line;
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(Line, size, format, arguments);
  va_end(arguments);
  if (length >= 0 && length < static_cast<int>(size)) sink.emit(Line, sink.context);
}
