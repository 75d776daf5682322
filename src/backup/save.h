// The saving phases of the backup: looking for each planned file and key,
// the copies of the files (the 32-bit copies too), keys.reg and
// restore.cmd.
#ifndef SORVALIN_BACKUP_SAVE_H
#define SORVALIN_BACKUP_SAVE_H

// Plans the 32-bit copy of each planned file (Plan.wow64Files), then looks
// for each planned file, key and 32-bit copy, writing nothing: true when
// something is there to save.
bool FindItems();
// The others return false when something could not be written (a copy or a
// file of the backup); what could not be saved for other reasons is in the
// items.
bool SaveFiles();
bool SaveKeys();
bool WriteRestoreFile();

#endif  // SORVALIN_BACKUP_SAVE_H
