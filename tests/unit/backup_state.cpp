/*
 * Puts the program's global buffers and the scripted machine back to a known start, gives that
 * machine a setup file, and turns UTF-16 text into bytes for comparison with registry data.
 */
#include "backup_state.h"

#include <cstring>

#include "platform/double/machine.h"
#include "setup_file/setup_file.h"

void ResetBackupState() {
  std::memset(ProgramDirectory, 0, sizeof ProgramDirectory);
  std::memset(SetupFilePath, 0, sizeof SetupFilePath);
  std::memset(&KeyboardFileTable, 0, sizeof KeyboardFileTable);
  test_double::Reset();
  test_double::machine().programFileName = "C:\\Sorvalin\\sorvalin-backup.exe";
}

void WriteSetupFile(const std::vector<std::pair<std::string, std::string>>& entries) {
  test_double::ProfileFile file;
  file.entries = entries;
  test_double::machine().profiles[kSetup] = file;
}

std::string Utf16(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    // Low byte first: U+041A becomes 1A, then 04.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}
