// The report of sorvalin-backup on users' language lists: each user whose
// list still names a layout that sorvalin.exe removes, read from the hives
// loaded under HKEY_USERS, and from copies of each profile whose hive is not
// loaded and of the Default profile (backup/profile_copies.h). It opens keys
// to read them and changes no key of the machine; what it writes, its
// copies and their load, it removes. The statuses do not depend on it.
#ifndef SORVALIN_BACKUP_USERS_H
#define SORVALIN_BACKUP_USERS_H

// Passes each line of the report to emit: an empty line, the heading, then
// what was found for the identifiers of Plan's keys that sorvalin.exe acts on.
void ForEachUserLine(void (*emit)(const char* line, void* context), void* context);

#endif  // SORVALIN_BACKUP_USERS_H
