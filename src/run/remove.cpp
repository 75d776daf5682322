// The two removal passes. Each prints a dot per item it handles and a line for
// each item it could not remove; no text that may have been cut is acted on.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "run/run.h"
#include "setup_file/setup_file.h"

namespace {

constexpr int SYSTEM_DIRECTORY_SIZE = 260;
constexpr unsigned SYSTEM_DIRECTORY_LIMIT = 245;
constexpr int FILE_PATH_SIZE = 260;
constexpr int KEY_PATH_SIZE = 160;
const char LAYOUTS_KEY[] = "System\\CurrentControlSet\\control\\keyboard layouts";

// Deletes one file of the system directory, or says why it could not.
void RemoveKeyboardFile(const char* systemDirectory, const char* name) {
  if (systemDirectory == nullptr) {
    os::PrintOutput("Could not delete <%s>\n", name);
    return;
  }
  char path[FILE_PATH_SIZE];
  int length = std::snprintf(path, sizeof path, "%s\\%s", systemDirectory, name);
  if (length < 0 || length >= static_cast<int>(sizeof path)) {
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
  int length = std::snprintf(keyPath, sizeof keyPath, "%s\\%s", LAYOUTS_KEY, entry.value);
  bool whole = length >= 0 && length < static_cast<int>(sizeof keyPath);
  long result = os::kErrorAccessDenied;
  if (whole && entry.identifierWhole && IsPlainKeyName(entry.value)) {
    result = os::DeleteMachineKey(keyPath);
  }
  if (result != os::kErrorSuccess) {
    os::PrintOutput("Could not delete registry key <%s>=<%s>\n", entry.secondField, keyPath);
  }
}

}  // namespace

bool IsPlainFileName(const char* name) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "\\/:") == nullptr;
}

bool IsPlainKeyName(const char* name) { return std::strchr(name, '\\') == nullptr; }

void RemoveKeyboardFiles() {
  char systemDirectory[SYSTEM_DIRECTORY_SIZE];
  unsigned length = os::GetSystemDirectoryPath(systemDirectory, SYSTEM_DIRECTORY_LIMIT);
  bool haveDirectory = length > 0 && length < SYSTEM_DIRECTORY_LIMIT;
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
