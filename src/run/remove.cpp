// The two removal passes. Each prints a dot per item it handles and a line for
// each item it could not remove. What is acted on is decided in
// setup_file/checks.cpp (DecideKeyboardFile, DecideLayoutKey); each reason
// not to act picks its failure line here.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "run/run.h"
#include "setup_file/setup_file.h"

namespace {

// Deletes one file of the system directory, or says why it could not.
void RemoveKeyboardFile(const char* systemDirectory, const char* name) {
  char path[FILE_PATH_SIZE];
  switch (DecideKeyboardFile(path, systemDirectory, name)) {
    case FILE_NO_SYSTEM_DIRECTORY:
      os::PrintOutput("Could not delete <%s>\n", name);
      return;
    case FILE_PATH_TOO_LONG:
      os::PrintOutput("Could not delete <%s\\%s>\n", systemDirectory, name);
      return;
    case FILE_NOT_PLAIN_NAME:
      os::PrintOutput("Could not delete <%s>\n", path);
      return;
    case FILE_ACTED_ON:
      if (os::RemoveFile(path) != 0) os::PrintOutput("Could not delete <%s>\n", path);
      return;
  }
}

// Deletes the key of one layout entry, or says why it could not.
void RemoveLayoutKey(const LayoutEntry& entry) {
  char keyPath[KEY_PATH_SIZE];
  long result = os::kErrorAccessDenied;
  if (DecideLayoutKey(keyPath, entry) == KEY_ACTED_ON) result = os::DeleteMachineKey(keyPath);
  if (result != os::kErrorSuccess) {
    os::PrintOutput("Could not delete registry key <%s>=<%s>\n", entry.description, keyPath);
  }
}

}  // namespace

void RemoveKeyboardFiles() {
  char systemDirectory[SYSTEM_DIRECTORY_SIZE];
  bool haveDirectory = ReadSystemDirectory(systemDirectory);
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    RemoveKeyboardFile(haveDirectory ? systemDirectory : nullptr, KeyboardFileTable.names[i]);
    os::PrintOutput(".");
  }
}

void RemoveLayoutKeys() {
  LayoutEntry entry;
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    if (!ReadLayoutEntry(KeyboardFileTable.names[i], &entry)) continue;
    RemoveLayoutKey(entry);
    os::PrintOutput(".");
  }
}
