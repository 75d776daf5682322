// sorvalin-backup: saves what sorvalin.exe would delete, read from the same
// Tembrisk.inf with the same code, into a new folder beside itself, with what
// puts it back. It deletes nothing and shows no box. The run, in order:
// the plan (backup/plan.h), the older backups (older.h), the look-up and
// the saves (save.h), the files of the backup (backup_files.h), the list
// (list.h), with the checks before sorvalin.exe runs (checks_before_run.h).
#ifndef SORVALIN_BACKUP_BACKUP_H
#define SORVALIN_BACKUP_BACKUP_H

// Exit statuses.
constexpr int BACKUP_SAVED = 0;          // everything found was saved
constexpr int BACKUP_NO_FILE_NAMES = 1;  // nothing to read; nothing written
constexpr int BACKUP_NOT_ALL_SAVED = 2;  // something found could not be saved
constexpr int BACKUP_NOTHING_FOUND = 3;  // nothing found; nothing written
// everything found was saved, and a check before sorvalin.exe runs warns
constexpr int BACKUP_SAVED_WITH_WARNINGS = 4;

// The whole run: the status.
int PerformBackup();

#endif  // SORVALIN_BACKUP_BACKUP_H
