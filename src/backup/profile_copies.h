// The copies through which the report on users' language lists reads a
// profile whose hive is not loaded: its NTUSER.DAT, with the logs beside it,
// copied into a folder sorvalin-profiles-<process id> beside the program,
// made for SYSTEM and Administrators only, and loaded under HKEY_USERS as
// sorvalin-<process id>-<n>; then unloaded, and the copies and the folder
// removed. The profile's own files are only read. What an ended run left,
// this run unloads and removes; never what a running process made.
#ifndef SORVALIN_BACKUP_PROFILE_COPIES_H
#define SORVALIN_BACKUP_PROFILE_COPIES_H

#include "backup/text.h"

// A path of a profile's file or of its copy, in units with its terminator;
// the name of a copy's hive.
constexpr unsigned long COPY_PATH_SIZE = 1024;
constexpr unsigned long COPY_HIVE_NAME_SIZE = 32;

// Unloads each sorvalin-* hive under HKEY_USERS and removes each
// sorvalin-profiles-* folder beside the program that a run now ended left,
// a line for each. Starts the run's copies: call it first.
void ClearLeftoverCopies(const LineSink& sink);

// Whether a hive under HKEY_USERS of that name is a copy's, of any run.
bool IsCopyHiveName(const char16_t* name, unsigned long length);

enum CopyOutcome {
  COPY_LOADED,      // copied and loaded
  COPY_NOT_COPIED,  // NTUSER.DAT, or a log beside it, could not be copied
  COPY_NOT_LOADED,  // the copy could not be loaded
};
// Copies NTUSER.DAT of the profile's folder, with NTUSER.DAT.LOG1 and
// .LOG2 where they exist, and loads the copy: COPY_LOADED with the hive's
// name in hiveName (COPY_HIVE_NAME_SIZE units); otherwise what failed, with
// the result code in *error, and nothing of it stays.
CopyOutcome LoadProfileCopy(const char16_t* profileFolder, char16_t* hiveName, long* error);

// Unloads the copy of that name and removes its files: the unload's result
// code (a copy that stays loaded keeps its files).
long UnloadProfileCopy(const char16_t* hiveName);

// Removes the folder of the copies, when this run made it, with a line when
// it cannot be removed.
void RemoveCopiesFolder(const LineSink& sink);

// The one rule of what the companion removes: whether path is a folder
// sorvalin-profiles-<id> directly in the program's folder, or a copy's file
// directly in one (NTUSER-<n>.DAT, or a name that begins so: the logs and
// transaction files beside a loaded copy), whose run is this one (once it
// made the folder and until it removed it) or one found ended when this run
// started. A file of another name in such a folder is never removed.
bool MayRemove(const char16_t* path);

#endif  // SORVALIN_BACKUP_PROFILE_COPIES_H
