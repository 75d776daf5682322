// Which file an entry names, told by the name under which the system
// directory lists it: a short name, another case and trailing dots all name
// the file that the folder lists under one name. Another name of the same
// file data (a hard link) is a file of its own: deleting one name leaves
// the other.
#ifndef SORVALIN_BACKUP_LISTED_NAME_H
#define SORVALIN_BACKUP_LISTED_NAME_H

#include "backup/plan.h"

// Reads the listed name of the file of entry i (one that is there, or may
// be) into its machineName; when it cannot be listed, the name of
// Tembrisk.inf stands in, and the copy tells what is there. ITEM_TO_SAVE
// when it is to be copied under that name; ITEM_SAME_AS (with sameAs) when
// an earlier entry's file is listed under the same name; otherwise the
// state of a file that is not saved.
ItemState ReadListedName(int i);

#endif  // SORVALIN_BACKUP_LISTED_NAME_H
