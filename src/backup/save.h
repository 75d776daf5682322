// The saving phases of the backup: looking for each planned file and key,
// the copies of the files, keys.reg and restore.cmd.
#ifndef SORVALIN_BACKUP_SAVE_H
#define SORVALIN_BACKUP_SAVE_H

// Looks for each planned file and key, writing nothing: true when something
// is there to save.
bool FindItems();
// The others return false when something could not be written (a copy or a
// file of the backup); what could not be saved for other reasons is in the
// items.
bool SaveFiles();
bool SaveKeys();
bool WriteRestoreFile();

#endif  // SORVALIN_BACKUP_SAVE_H
