// The companion's checks of names as Windows and the saved files take them:
// devices, two spellings of one file or key, names no file can have, and
// names that keys.reg and restore.cmd can carry.
#ifndef SORVALIN_BACKUP_NAMES_H
#define SORVALIN_BACKUP_NAMES_H

// A name that Windows opens as a device: CON, PRN, AUX, NUL, COM0-COM9,
// LPT0-LPT9 (also with a superscript digit), CONIN$, CONOUT$, CLOCK$, with or
// without an extension, trailing dots and spaces.
bool IsDeviceName(const char* name);

// Two names of one file: the same without regard to case (code page 1252)
// once trailing dots and spaces are dropped.
bool IsSameFileName(const char* a, const char* b);

// Two names of one key: the same without regard to case (code page 1252).
bool IsSameKeyName(const char* a, const char* b);

// A name no Win32 file can have: it holds '"', '*', '?', '<', '>', '|' or a
// C0 control character.
bool IsImpossibleFileName(const char* name);

// A file name restore.cmd can carry: no '"', '*', '?', '<', '>' or control
// character (HoldsCp1252Control).
bool CanCarryFileName(const char* name);

// A key name keys.reg and restore.cmd can carry: no ']', '"' or control
// character, as above.
bool CanCarryKeyName(const char* name);

#endif  // SORVALIN_BACKUP_NAMES_H
