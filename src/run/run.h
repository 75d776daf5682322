// The uninstall run: the entry point, its sequence and the two removal passes.
#ifndef SORVALIN_RUN_RUN_H
#define SORVALIN_RUN_RUN_H

// Exit statuses.
constexpr int STATUS_DONE = 0;
constexpr int STATUS_NO_FILE_NAMES = 1;

// The whole run; ends the process through exit with the run's status.
[[noreturn]] void RunUninstall();

// The run up to its exit: every step, the title set back and the final line
// break written. Returns the exit status.
int PerformUninstall();

// Deletes each table entry's file from the system directory.
void RemoveKeyboardFiles();

// Deletes each table entry's layout key under HKEY_LOCAL_MACHINE.
void RemoveLayoutKeys();

#endif  // SORVALIN_RUN_RUN_H
