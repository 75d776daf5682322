// A layout key saved into keys.reg with every key below it, as "reg export"
// writes a tree: each key's line, its values, a blank line, then each of its
// subkeys in the same way, depth first, in the order the registry lists
// them. A tree is saved whole or not at all.
#ifndef SORVALIN_BACKUP_KEY_TREE_H
#define SORVALIN_BACKUP_KEY_TREE_H

#include "backup/plan.h"
#include "backup/writer.h"

// Saves the key of item (planned) with its tree through writer, under the
// identifier's spelling in its parent's list; sets the item's state, its
// values and the count of keys below it. Each read of the tree checks it,
// then writes it; a tree that changed while it was read (a key's counts or
// time of last write differ once its subkeys are listed, a subkey is listed
// twice in a row, or what the write read is not what the check read) is cut off the file again and
// read once more, up to KEY_TREE_READS times, and then it is ITEM_CHANGED. When the cut fails, the
// writer keeps its error, so that no part of a tree is ever taken for the
// whole.
void SaveKeyTree(FileWriter* writer, BackupItem* item);

#endif  // SORVALIN_BACKUP_KEY_TREE_H
