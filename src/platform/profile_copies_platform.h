// The services with which the report on users' language lists reads a
// profile whose hive is not loaded: its folder's path expanded, its
// NTUSER.DAT copied with the wide ("W") file services into a folder of the
// companion's own, that copy loaded under HKEY_USERS and unloaded with the
// backup and restore privileges enabled only around it, and the copies
// removed again; and whether the process that made a copy still runs.
//
// Behind it: win32/ (the real services) and double/ (the test double). The
// two services that remove take a path that the caller has checked to lie
// in a folder of copies (backup/profile_copies.cpp, in one place).
#ifndef SORVALIN_PLATFORM_PROFILE_COPIES_PLATFORM_H
#define SORVALIN_PLATFORM_PROFILE_COPIES_PLATFORM_H

#include "platform/error_codes.h"

namespace os {

// GetCurrentProcessId.
unsigned long GetOwnProcessId();

// Whether a process of that id may be running: OpenProcess
// (PROCESS_QUERY_LIMITED_INFORMATION) and GetExitCodeProcess give
// STILL_ACTIVE, or the process cannot be opened for a reason other than
// that no process has the id. False only when none has it or it has ended.
bool ProcessMayBeRunning(unsigned long id);

// ExpandEnvironmentStringsW of text into expanded (size units, with its
// terminator), its length in *length. A result code (kErrorMoreData when it
// does not fit).
long ExpandEnvironment(const char16_t* text, char16_t* expanded, unsigned long size,
                       unsigned long* length);

// CopyFileW(from, to, fail if to exists): a result code.
long CopyFileWideNew(const char16_t* from, const char16_t* to);

// FindFirstFileW and FindNextFileW over folder\*: found gets the name of
// each file in it (never a folder), of length units. A result code; none
// found is 0. A folder that is a link (a reparse point: a junction or a
// symbolic link, which would list the files of another folder) is not
// listed: kErrorStoppedOnSymlink.
long ForEachFileIn(const char16_t* folder,
                   void (*found)(const char16_t* name, unsigned long length, void* context),
                   void* context);

// DeleteFileW and RemoveDirectoryW: result codes.
long RemoveFileWide(const char16_t* path);
long RemoveFolderWide(const char16_t* path);

// AdjustTokenPrivileges of the process's token: SeBackupPrivilege and
// SeRestorePrivilege enabled (true) or disabled (false). A result code
// (kErrorNotAllAssigned when the token holds one of them not).
long SetHivePrivileges(bool enabled);

// RegLoadKeyW(HKEY_USERS, name, file) and RegUnLoadKeyW(HKEY_USERS, name):
// result codes.
long LoadUsersHive(const char16_t* name, const char16_t* file);
long UnloadUsersHive(const char16_t* name);

}  // namespace os

#endif  // SORVALIN_PLATFORM_PROFILE_COPIES_PLATFORM_H
