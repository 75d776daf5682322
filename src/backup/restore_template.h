// restore.cmd's template: its fixed lines, in which "$P" stands for a path
// (a DLL's in the system directory, or a key's below HKEY_LOCAL_MACHINE),
// "$N" for a DLL's name, "$F" for the folder of its copy, "$K" for the
// letter of its labels and "$I" for the entry's number, and how they are
// written. Each path and name is written inside double quotes, with "%"
// doubled, so that cmd reads it as it stands.
#ifndef SORVALIN_BACKUP_RESTORE_TEMPLATE_H
#define SORVALIN_BACKUP_RESTORE_TEMPLATE_H

#include "backup/writer.h"

// The head: elevation, SystemRoot, the code page, the counters.
void WriteRestoreHead(FileWriter* writer);
// The lines that put back one saved DLL: path in the system directory (or
// the 32-bit one), folder the folder of its copy in the backup, name its
// file name, kind the letter of its labels ('f' for the system directory,
// 'w' for the 32-bit one) and index its entry's number.
void WriteRestoreFileLines(FileWriter* writer, const char* path, const char* folder,
                           const char* name, char kind, int index);
// The import of keys.reg.
void WriteRestoreImport(FileWriter* writer);
// The lines that check one imported key, path below HKEY_LOCAL_MACHINE.
void WriteRestoreKeyLines(FileWriter* writer, const char* path, int index);
// The tail: the last line and the status.
void WriteRestoreTail(FileWriter* writer);

#endif  // SORVALIN_BACKUP_RESTORE_TEMPLATE_H
