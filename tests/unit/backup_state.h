// What the companion's unit tests share: a fresh run on the scripted machine,
// its setup file, and values' bytes as the registry holds them.
#ifndef SORVALIN_TESTS_UNIT_BACKUP_STATE_H
#define SORVALIN_TESTS_UNIT_BACKUP_STATE_H

#include <string>
#include <utility>
#include <vector>

const char kSetup[] = "C:\\Sorvalin\\Tembrisk.inf";
// The folder a run makes at the double's local time.
const std::string kFolder = "C:\\Sorvalin\\sorvalin-backup-20261223-090507";

// Clears the program's process-wide storage and both machines of the double;
// the companion then lives in C:\Sorvalin.
void ResetBackupState();

// The setup file beside the companion, with these entries.
void WriteSetupFile(const std::vector<std::pair<std::string, std::string>>& entries);

// UTF-16 LE bytes of text.
std::string Utf16(const std::u16string& text);

#endif  // SORVALIN_TESTS_UNIT_BACKUP_STATE_H
