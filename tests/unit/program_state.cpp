#include "program_state.h"

#include <cstring>

#include "messages/messages.h"
#include "setup_file/setup_file.h"

void ResetProgramState() {
  std::memset(ProgramDirectory, 0, sizeof ProgramDirectory);
  std::memset(SetupFilePath, 0, sizeof SetupFilePath);
  std::memset(&KeyboardFileTable, 0, sizeof KeyboardFileTable);
  ProgramInstance = nullptr;
  test_double::Reset();
}

void InstallSetupFile(const std::vector<std::pair<std::string, std::string>>& entries) {
  test_double::ProfileFile file;
  file.entries = entries;
  test_double::machine().profiles[kSetupFile] = file;
}
