// The list of the backup, as the console and list.txt show it: a line for
// each entry's file and key saying what became of it, the files of the
// backup that are not whole, the older backups, the checks before
// sorvalin.exe runs and the users' report.
#ifndef SORVALIN_BACKUP_LIST_H
#define SORVALIN_BACKUP_LIST_H

#include "backup/plan.h"

// The longest line of the list, with its terminator; a longer one is not
// written.
constexpr int LIST_LINE_SIZE = 2048;

// Makes the lines of the list once and keeps them: each item's line, the
// older backups', the checks' and the users' report, read from the registry
// here only. Made once the items are saved, before list.txt is written.
void RecordList();

// What became of a file, its lines' words after "file <path>: " (saved as,
// not found, NOT SAVED and why), into words (LIST_LINE_SIZE bytes); saved
// in folder of the backup. False when they do not fit. Not for a file
// that sorvalin.exe leaves alone or that another entry names, whose
// lines name more.
bool FileOutcomeWords(char* words, const BackupItem& item, const char* folder);

// Passes each line of the list, in order, to emit: the lines RecordList
// kept, the same for list.txt and the console, with the lines of the files
// of the backup known at the time among them. The lines of the renames come
// after it, on the console and in list.txt, which gets them once they are
// made.
void ForEachListLine(void (*emit)(const char* line, void* context), void* context);

#endif  // SORVALIN_BACKUP_LIST_H
