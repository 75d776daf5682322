// The files of the backup: its folder, keys.reg, restore.cmd and list.txt,
// and what became of each (BackupFileOutcome). keys.reg and restore.cmd are
// written as *.incomplete, and take their own names, keys.reg first, only
// when everything before was written; list.txt is kept open until
// FinishListFile has added what the renames gave. This header owns
// BackupFolder and BackupFiles.
#ifndef SORVALIN_BACKUP_BACKUP_FILES_H
#define SORVALIN_BACKUP_BACKUP_FILES_H

#include "backup/writer.h"
#include "setup_file/setup_file.h"

// What became of each file of the backup.
enum BackupFileOutcome {
  FILE_WRITTEN,            // whole, under its own name
  FILE_NOT_WRITTEN,        // writing it failed; error holds the code
  FILE_LEFT_INCOMPLETE,    // whole, but another write failed: left as *.incomplete
  FILE_NOT_RENAMED,        // its rename failed; error holds the code
  FILE_LEFT_AFTER_RENAME,  // an earlier rename failed: left as *.incomplete
};
struct BackupFileResult {
  const char* name;
  bool incomplete;  // written as name.incomplete first
  BackupFileOutcome outcome;
  long error;
};
constexpr int KEYS_FILE = 0;
constexpr int RESTORE_FILE = 1;
constexpr int LIST_FILE = 2;
constexpr int BACKUP_FILE_COUNT = 3;
extern BackupFileResult BackupFiles[BACKUP_FILE_COUNT];

// The new folder of the backup, set by MakeBackupFolder.
extern char BackupFolder[FILE_PATH_SIZE];
// BackupFolder, a backslash and name into path (FILE_PATH_SIZE characters):
// false when it does not fit.
bool FormatInFolder(char* path, const char* name);
// The folders of the copies in BackupFolder: of the files of the system
// directory, and of their 32-bit copies.
constexpr char COPIES_FOLDER[] = "files";
constexpr char WOW64_COPIES_FOLDER[] = "files\\wow64";
// Makes BackupFolder and its folder of copies, COPIES_FOLDER: false, with
// the result code in *error, when either cannot be made.
bool MakeBackupFolder(long* error);
// Makes the folder name in BackupFolder: false, with the result code in
// *error, when it cannot be made.
bool MakeBackupSubfolder(const char* name, long* error);

// Makes the file of the backup new, under its name with ".incomplete",
// through writer; false, with its outcome, when it cannot be made.
bool BeginBackupFile(int file, FileWriter* writer);
// Closes it, flushed: false, with its outcome, when anything of it could not
// be written.
bool EndBackupFile(int file, FileWriter* writer);

// written: whether everything before was written; when not, keys.reg and
// restore.cmd are marked to stay *.incomplete first, and the list says so.
// The list file holds the lines of the list (backup/list.h).
bool WriteListFile(bool written);
bool GiveFinalNames(bool written);
bool FinishListFile();

// True when every file of the backup was written under its own name.
bool AllWritten();
// True when a file of the backup is not whole under its own name, known
// before the renames.
bool AnyFileNotWritten();

// The lines of the files of the backup that are not whole under their own
// names: those known before the renames, or those the renames gave.
void ForEachOutcomeLine(bool renames, void (*emit)(const char* line, void* context), void* context);

#endif  // SORVALIN_BACKUP_BACKUP_FILES_H
