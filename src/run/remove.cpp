// The two removal passes. Each prints a dot per item it handles and a line for
// each item it could not remove; no text that may have been cut is acted on.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "run/run.h"
#include "setup_file/setup_file.h"

namespace {

// Deletes one file of the system directory, or says why it could not.
void RemoveKeyboardFile(const char* systemDirectory, const char* name) {
  if (systemDirectory == nullptr) {
    os::PrintOutput("Could not delete <%s>\n", name);
    return;
  }
  char path[FILE_PATH_SIZE];
  if (!FormatSystemFilePath(path, systemDirectory, name)) {
    os::PrintOutput("Could not delete <%s\\%s>\n", systemDirectory, name);
    return;
  }
  if (!IsPlainFileName(name) || os::RemoveFile(path) != 0) {
    os::PrintOutput("Could not delete <%s>\n", path);
  }
}

// Deletes the key of one layout entry, or says why it could not.
void RemoveLayoutKey(const LayoutEntry& entry) {
  char keyPath[KEY_PATH_SIZE];
  long result = os::kErrorAccessDenied;
  if (FormatLayoutKeyPath(keyPath, entry)) result = os::DeleteMachineKey(keyPath);
  if (result != os::kErrorSuccess) {
    os::PrintOutput("Could not delete registry key <%s>=<%s>\n", entry.secondField, keyPath);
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
