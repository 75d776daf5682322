// The companion's list of items: for each entry of the keyboard file table,
// its file and its key, each with what becomes of it (ItemState). The plan
// follows sorvalin.exe's own decision (setup_file/checks.cpp), then the name
// checks of backup/names.h; the save turns each planned item into what came
// of it. This header owns Plan.
#ifndef SORVALIN_BACKUP_PLAN_H
#define SORVALIN_BACKUP_PLAN_H

#include "setup_file/setup_file.h"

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
  ItemState state;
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

// The list: entry i of the keyboard file table has files[i], keys[i] and
// wow64Files[i].
struct BackupPlan {
  bool haveSystemDirectory;
  char systemDirectory[SYSTEM_DIRECTORY_SIZE];
  BackupItem files[MAX_KEYBOARD_FILES];
  BackupItem keys[MAX_KEYBOARD_FILES];
  // The 32-bit system folder (none on 32-bit Windows; wow64Error holds the
  // code of a failure to read it), and the 32-bit copy there of each
  // entry's file, which sorvalin.exe does not delete: saved as one more
  // file, in files\wow64. The look-up plans them (backup/save.h).
  bool haveWow64Directory;
  long wow64Error;
  char wow64Directory[SYSTEM_DIRECTORY_SIZE];
  BackupItem wow64Files[MAX_KEYBOARD_FILES];
};
extern BackupPlan Plan;

// Fills Plan from KeyboardFileTable, with the decision of sorvalin.exe, then
// the checks of the backup.
void PlanBackup();

// True when an item's state means something found could not be saved.
bool IsNotSaved(ItemState state);

// True when no item of Plan is one that could not be saved.
bool AllSaved();

#endif  // SORVALIN_BACKUP_PLAN_H
