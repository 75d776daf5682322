// A layout key saved into keys.reg with every key below it, as "reg export"
// writes a tree: each key's line, its values, a blank line, then each of its
// subkeys in the same way, depth first, in the order the registry lists
// them. A tree is saved whole or not at all.
#ifndef SORVALIN_BACKUP_KEY_TREE_H
#define SORVALIN_BACKUP_KEY_TREE_H

#include "backup/backup.h"
#include "backup/writer.h"

// Saves the key of item (planned) with its tree through writer, under the
// identifier's spelling in its parent's list; sets the item's state, its
// values and the count of keys below it. When the tree changes between the
// check and the write so that it can no longer be saved, the writer is
// failed too, so that no part of it is ever taken for the whole.
void SaveKeyTree(FileWriter* writer, BackupItem* item);

#endif  // SORVALIN_BACKUP_KEY_TREE_H
