// sorvalin-backup: saves what sorvalin.exe would delete, read from the same
// Tembrisk.inf with the same code, into a new folder beside itself, with what
// puts it back. It deletes nothing and shows no box. The run, in order:
// the plan (backup/plan.h), the older backups (older.h), the look-up and
// the saves (save.h), the files of the backup (backup_files.h), the list
// (list.h).
#ifndef SORVALIN_BACKUP_BACKUP_H
#define SORVALIN_BACKUP_BACKUP_H

// Exit statuses.
constexpr int BACKUP_SAVED = 0;          // everything found was saved
constexpr int BACKUP_NO_FILE_NAMES = 1;  // nothing to read; nothing written
constexpr int BACKUP_NOT_ALL_SAVED = 2;  // something found could not be saved
constexpr int BACKUP_NOTHING_FOUND = 3;  // nothing found; nothing written

// The whole run: the status.
int PerformBackup();

#endif  // SORVALIN_BACKUP_BACKUP_H
