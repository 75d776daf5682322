// Operator messages: the numbered texts of the string table, console text in
// the OEM code page, message lines on standard output and prompt boxes.
#ifndef SORVALIN_MESSAGES_MESSAGES_H
#define SORVALIN_MESSAGES_MESSAGES_H

#include "platform/platform.h"

// The number of a text in the program's string table.
enum MessageId : unsigned {
#define MESSAGE(id, name, text) name = id,
#include "messages.def"
#undef MESSAGE
};

// Longest text a console-text buffer must hold besides the loaded text: the
// fallback "Message 0x" with eight hexadecimal digits and its terminator.
constexpr int MIN_CONSOLE_TEXT_BUFFER = 19;
// Size of the scratch buffer a text is loaded into, and the largest limit.
constexpr int MAX_CONSOLE_TEXT = 256;

// The running program's module, through which every text is loaded. Set once
// at the start of the run, before any text is loaded.
extern os::ModuleInstance ProgramInstance;

// Loads text id (at most limit characters with the terminator) and converts it
// to the OEM code page into out. A missing or empty text gives "Message 0x%x".
// Returns the length of what out holds; never 0. out holds at least limit and
// at least MIN_CONSOLE_TEXT_BUFFER characters.
int LoadConsoleText(MessageId id, char* out, int limit);

// Writes text id to standard output as one line ("%s\n").
void PrintMessageLine(MessageId id);

// Shows text id in a box captioned with IDS_TITLE; always topmost, and with
// the information icon unless style names another icon. Returns the button.
int ShowPrompt(MessageId id, unsigned style);

#endif  // SORVALIN_MESSAGES_MESSAGES_H
