// The companion's text rules, each under the one name that says it: which
// control characters a text holds (three rules, for three kinds of text), the
// ASCII fold of wide text, the length of a wide text, and the line sink
// through which the list and the users' report pass their lines.
#ifndef SORVALIN_BACKUP_TEXT_H
#define SORVALIN_BACKUP_TEXT_H

#include "platform/platform.h"

// A code page 1252 text holding a C0 control, DEL, or one of the bytes the
// code page reads as C1 controls (0x81, 0x8D, 0x8F, 0x90, 0x9D): what the
// saved files cannot carry in a name.
bool HoldsCp1252Control(const char* text);

// An 8-bit text holding a C0 control or DEL: what a line does not show as
// it stands.
bool HoldsAsciiControl(const char* text);

// A UTF-16 text of length units holding a C0 control: a value name keys.reg
// cannot carry.
bool HoldsWideC0Control(const char16_t* text, unsigned long length);

// An ASCII small letter made capital; any other unit as it stands.
char16_t FoldAscii(char16_t unit);

// The length of a wide text closed by a zero, looked for within limit units:
// limit when none of them is the zero.
unsigned long WideLength(const char16_t* text, unsigned long limit);

// Where lines go: emit gets each line, whole, with context.
struct LineSink {
  void (*emit)(const char* line, void* context);
  void* context;
};

// The longest line a sink is given, with its terminator.
constexpr unsigned LINE_TEXT_SIZE = 4096;

// Formats one line and passes it to sink, when it fits size bytes (at most
// LINE_TEXT_SIZE) with its terminator; a line that does not fit is not
// passed at all, never cut.
void EmitLine(const LineSink& sink, unsigned size, const char* format, ...)
    SORVALIN_PRINTF_LIKE(3, 4);

#endif  // SORVALIN_BACKUP_TEXT_H
