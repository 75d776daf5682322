// Which file an entry names, told by the name under which the system
// directory lists it: a short name, another case and trailing dots all name
// the file that the folder lists under one name. Another name of the same
// file data (a hard link) is a file of its own: deleting one name leaves
// the other.
#ifndef SORVALIN_BACKUP_LISTED_NAME_H
#define SORVALIN_BACKUP_LISTED_NAME_H

#include "backup/plan.h"

// Reads the listed name of entry i's file of items (Plan.files, or
// Plan.wow64Files), one that is there or may be, in directory, into its
// machineName; when it cannot be listed, the name of Tembrisk.inf stands
// in, and the copy tells what is there. ITEM_TO_SAVE when it is to be
// copied under that name; ITEM_SAME_AS (with sameAs) when an earlier
// entry's file of items is listed under the same name; otherwise the state
// of a file that is not saved.
ItemState ReadListedName(BackupItem* items, int i, const char* directory);

#endif  // SORVALIN_BACKUP_LISTED_NAME_H
