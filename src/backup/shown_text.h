// How the companion's lines show text that is not its own: wide text in the
// ANSI code page, and result codes with the system's words for them.
#ifndef SORVALIN_BACKUP_SHOWN_TEXT_H
#define SORVALIN_BACKUP_SHOWN_TEXT_H

constexpr unsigned SHOWN_TEXT_SIZE = 600;
constexpr unsigned ERROR_SHOWN_SIZE = SHOWN_TEXT_SIZE + 32;

// Wide text as a line shows it, into shown (SHOWN_TEXT_SIZE bytes): in the
// ANSI code page when it converts as it stands and holds no control
// character; otherwise unit by unit, printable ASCII as it stands, another
// character in the ANSI code page when it has one there, and anything else,
// control characters too, as <U+XXXX>. A text too long to show is named by
// its length.
void ShowWide(char* shown, const char16_t* text, unsigned long length);

// A result code as a line shows it, into shown (ERROR_SHOWN_SIZE bytes):
// "error 32 (The process cannot access the file ...)", the system's text
// on one line, shown as ShowWide shows it; "error N" alone when the system
// has no text for it.
void ShowError(char* shown, long code);

#endif  // SORVALIN_BACKUP_SHOWN_TEXT_H
