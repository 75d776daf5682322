// The list of the backup, as the console and list.txt show it: a line for
// each entry's file and key saying what became of it, the files of the
// backup that are not whole, the older backups and the users' report.
#ifndef SORVALIN_BACKUP_LIST_H
#define SORVALIN_BACKUP_LIST_H

// The longest line of the list, with its terminator; a longer one is not
// written.
constexpr int LIST_LINE_SIZE = 2048;

// Passes each line of the list, in order, to emit. The lines of the renames
// come after it, on the console and in list.txt, which gets them once they
// are made.
void ForEachListLine(void (*emit)(const char* line, void* context), void* context);

#endif  // SORVALIN_BACKUP_LIST_H
