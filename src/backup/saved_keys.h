// The keys that keys.reg holds, read back from the file as it was written,
// so that restore.cmd checks for exactly the keys it imports.
#ifndef SORVALIN_BACKUP_SAVED_KEYS_H
#define SORVALIN_BACKUP_SAVED_KEYS_H

#include "backup/plan.h"

// The longest path of a saved key in the ANSI code page, with its
// terminator: two bytes a character at most.
constexpr unsigned SAVED_KEY_PATH_SIZE = 2 * KEY_TREE_PATH_SIZE;

// Reads the keys file at path, written by the backup (UTF-16 LE, a line of
// "[HKEY_LOCAL_MACHINE\path]" for each key), and passes the path of each
// key below HKEY_LOCAL_MACHINE, in the ANSI code page, to found, in the
// file's order. A result code: that of opening or reading the file, or
// ERROR_INVALID_DATA when a key's line is not one the backup writes.
long ForEachSavedKey(const char* path, void (*found)(const char* key, void* context),
                     void* context);

#endif  // SORVALIN_BACKUP_SAVED_KEYS_H
