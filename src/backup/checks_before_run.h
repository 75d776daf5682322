// The checks before sorvalin.exe runs: what in the list would be a wrong
// deletion, or leaves something behind, each said on a line that begins
// "WARNING:". For each entry that sorvalin.exe acts on, in order: its DLL
// that another layout's "Layout File" names, its DLL that is part of
// Windows, the 32-bit copy of its DLL (saved, as sorvalin.exe does not
// delete it), then its key whose "Layout File" is not its line's DLL, and
// its key whose identifier is one of Windows' own. They read keys with
// KEY_READ and files' version resources only, and change nothing.
#ifndef SORVALIN_BACKUP_CHECKS_BEFORE_RUN_H
#define SORVALIN_BACKUP_CHECKS_BEFORE_RUN_H

// Passes each line of the section to emit: an empty line, the heading, then
// a line for each finding, or one saying that every check passed. Made
// once the items are saved.
void ForEachCheckLine(void (*emit)(const char* line, void* context), void* context);

// How many WARNING lines the last ForEachCheckLine gave.
int CheckWarningCount();

// Whether an identifier is in the range of Windows' own layouts: eight hex
// digits, the first of them 0 (00000000 to 0FFFFFFF).
bool IsWindowsLayoutIdentifier(const char* identifier);

#endif  // SORVALIN_BACKUP_CHECKS_BEFORE_RUN_H
