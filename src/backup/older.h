// The backups already beside the program: the sorvalin-backup-* folders that
// earlier runs made, named so that a newer backup is never taken for the
// undo. This header owns OlderBackups.
#ifndef SORVALIN_BACKUP_OLDER_H
#define SORVALIN_BACKUP_OLDER_H

#include "setup_file/setup_file.h"

// The sorvalin-backup-* folders already beside the program, by name, at
// most MAX_OLDER_NAMED of them: those whose names say when they were made
// (sorvalin-backup-YYYYMMDD-HHMMSS, then -N), newest first, then the others
// in order of name. more counts those not named, error is the listing's
// result code.
constexpr int MAX_OLDER_NAMED = 20;
struct OlderBackupList {
  char names[MAX_OLDER_NAMED][MAX_PATH_TEXT];
  int count;
  int more;
  long error;
};
extern OlderBackupList OlderBackups;
void FindOlderBackups();
// The lines that name them and say to keep them; none when there are none.
void ForEachOlderBackupLine(void (*emit)(const char* line, void* context), void* context);

#endif  // SORVALIN_BACKUP_OLDER_H
