/*
 * Puts the process-wide state and the scripted machine back to a known start, and gives that
 * machine a setup file.
 */
#include "program_state.h"

#include <cstring>

#include "messages/messages.h"
#include "setup_file/setup_file.h"

void ResetProgramState() {
  std::memset(ProgramDirectory, 0, sizeof ProgramDirectory);
  std::memset(SetupFilePath, 0, sizeof SetupFilePath);
  std::memset(&KeyboardFileTable, 0, sizeof KeyboardFileTable);
  ProgramInstance = nullptr;
  fake::Reset();
}

void InstallSetupFile(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Replaces whatever profile was stored under that path.
  fake::ProfileFile file;
  file.entries = entries;
  fake::machine().profiles[kSetupFile] = file;
}
