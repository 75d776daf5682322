// sorvalin-backup: saves what sorvalin.exe would delete, read from the same
// Tembrisk.inf with the same code, into a new folder beside itself, with what
// puts it back. It deletes nothing and shows no box.
#ifndef SORVALIN_BACKUP_BACKUP_H
#define SORVALIN_BACKUP_BACKUP_H

#include "setup_file/setup_file.h"

// Exit statuses.
constexpr int BACKUP_SAVED = 0;          // everything found was saved
constexpr int BACKUP_NO_FILE_NAMES = 1;  // nothing to read; nothing written
constexpr int BACKUP_NOT_ALL_SAVED = 2;  // something found could not be saved
constexpr int BACKUP_NOTHING_FOUND = 3;  // nothing found; nothing written

// What becomes of an entry's file or key.
enum ItemState {
  ITEM_NO_KEY,      // the entry has no value: no key is acted on
  ITEM_LEFT_ALONE,  // sorvalin.exe does not act on it
  ITEM_DEVICE,      // refused: a device name, never opened
  ITEM_UNSAFE,      // refused: a character the saved files cannot carry
  ITEM_SAME_AS,     // the same file or key as an earlier entry's
  ITEM_TO_SAVE,     // planned; the save turns it into one of those below
  ITEM_SAVED,
  ITEM_NOT_FOUND,
  ITEM_NO_SUCH_NAME,  // a name no file can have: nothing can be there
  ITEM_NOT_A_FILE,    // a folder, or what cannot be told
  ITEM_TOO_LONG,      // the copy's path does not fit
  ITEM_TOO_LARGE,     // a value's name or data does not fit its buffer
  ITEM_BAD_VALUE,     // a value name keys.reg cannot carry
  ITEM_FAILED,        // a service failed; error holds its code
  ITEM_NOT_LISTED,    // a key that opens but that its parent does not list
  ITEM_TOO_DEEP,      // keys below it deeper than KEY_TREE_DEPTH levels
  ITEM_DEEP_PATH,     // the path of a key below it does not fit KEY_TREE_PATH_SIZE
  ITEM_UNSAFE_BELOW,  // a key below it whose name the saved files cannot carry
  ITEM_CHANGED,       // its tree changed while it was read, each time it was read
};

// How far below a saved key its subkeys are saved: the registry's own limit
// of nesting, 512 levels, counted from the saved key. A deeper tree is not
// saved at all.
constexpr int KEY_TREE_DEPTH = 512;
// The longest path below HKEY_LOCAL_MACHINE of a saved key, in UTF-16 units
// with the terminator. restore.cmd checks each saved key on lines that hold
// its path once, each "%" doubled, with fewer than 100 characters of fixed
// text, and cmd reads a line into 8,191 characters: a path of 3,999 fits
// there. A tree with a longer path is not saved.
constexpr unsigned KEY_TREE_PATH_SIZE = 4000;
// How many times a tree is read, at most, when it changes while it is read.
constexpr int KEY_TREE_READS = 3;

struct BackupItem {
  int state;
  // A file's path in the system directory, or a key's path below
  // HKEY_LOCAL_MACHINE, as sorvalin.exe names it (only when it fits).
  char path[FILE_PATH_SIZE];
  // A key's identifier as read.
  char identifier[LAYOUT_VALUE_SIZE];
  // ITEM_LEFT_ALONE: why sorvalin.exe does not act on it (fileReason for a
  // file, keyReason for a key).
  FileReason fileReason;
  KeyReason keyReason;
  int sameAs;             // the entry whose item is the same file or key
  long error;             // ITEM_FAILED: the result code
  unsigned long values;   // a saved key: its values
  unsigned long subkeys;  // a saved key: the keys below it, saved with it
  // Once it is found: a file's name as its folder lists it, a key's
  // identifier as its parent lists it; the saved copy and restore.cmd use it.
  char machineName[FILE_PATH_SIZE];
};

// The list: entry i of the keyboard file table has files[i] and keys[i].
struct BackupPlan {
  bool haveSystemDirectory;
  char systemDirectory[SYSTEM_DIRECTORY_SIZE];
  BackupItem files[MAX_KEYBOARD_FILES];
  BackupItem keys[MAX_KEYBOARD_FILES];
};
extern BackupPlan Plan;

// Fills Plan from KeyboardFileTable, with the checks of sorvalin.exe, then
// those of the backup.
void PlanBackup();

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
// character (C0, DEL, and the bytes code page 1252 reads as C1 controls).
bool CanCarryFileName(const char* name);

// A key name keys.reg and restore.cmd can carry: no ']', '"' or control
// character, as above.
bool CanCarryKeyName(const char* name);

// The whole run: the status.
int PerformBackup();

// The parts of the run, in order. FindItems looks for each planned file and
// key, writing nothing, and is true when something is there to save. The
// others return false when something could not be written (a copy or a file
// of the backup); what could not be saved for other reasons is in the items.
// BackupFolder is set by MakeBackupFolder. keys.reg and restore.cmd are
// written as *.incomplete, and GiveFinalNames renames them, keys.reg first,
// only when everything before was written; list.txt is kept open until
// FinishListFile has added what the renames gave.
extern char BackupFolder[FILE_PATH_SIZE];
// BackupFolder, a backslash and name into path (FILE_PATH_SIZE characters):
// false when it does not fit.
bool FormatInFolder(char* path, const char* name);
bool FindItems();
bool MakeBackupFolder(long* error);
bool SaveFiles();
bool SaveKeys();
bool WriteRestoreFile();
// written: whether everything before was written; when not, keys.reg and
// restore.cmd are marked to stay *.incomplete first, and the list says so.
bool WriteListFile(bool written);
bool GiveFinalNames(bool written);
bool FinishListFile();

// True when an item's state means something found could not be saved.
bool IsNotSaved(int state);

// Passes each line of the list, in order, to emit. The lines of the renames
// come after it, on the console and in list.txt, which gets them once they
// are made.
constexpr int LIST_LINE_SIZE = 2048;
void ForEachListLine(void (*emit)(const char* line, void* context), void* context);

// The lines of the files of the backup that are not whole under their own
// names: those known before the renames, or those the renames gave.
void ForEachOutcomeLine(bool renames, void (*emit)(const char* line, void* context), void* context);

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
  int outcome;
  long error;
};
constexpr int KEYS_FILE = 0;
constexpr int RESTORE_FILE = 1;
constexpr int LIST_FILE = 2;
constexpr int BACKUP_FILE_COUNT = 3;
extern BackupFileResult BackupFiles[BACKUP_FILE_COUNT];
// True when every file of the backup was written under its own name.
bool AllWritten();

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

#endif  // SORVALIN_BACKUP_BACKUP_H
