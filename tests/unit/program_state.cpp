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

void AddFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) test_double::machine().files[path];
}

void AddKey(const std::string& path) { test_double::machine().keys[test_double::WideOf(path)]; }

bool HasKey(const std::string& path) {
  return test_double::machine().keys.count(test_double::WideOf(path)) != 0;
}

std::vector<std::string> PathsGiven(const std::string& service) {
  std::vector<std::string> paths;
  for (const test_double::Call& call : test_double::machine().CallsOf(service)) {
    paths.push_back(call.arguments.at(0));
  }
  return paths;
}
