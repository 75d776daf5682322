// sorvalin-backup.exe's entry point: the run of backup/backup.cpp.
#include "backup/backup.h"

int main() { return PerformBackup(); }
