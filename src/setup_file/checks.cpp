// Which entries of the keyboard file table are acted on, and why not, and the
// paths they name: the one decision for every program that reads the table
// (run/remove.cpp acts on it, the companion's list says it).
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "setup_file/setup_file.h"

const char LAYOUTS_KEY[] = "System\\CurrentControlSet\\control\\keyboard layouts";

bool IsPlainFileName(const char* name) {
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "\\/:") == nullptr;
}

bool IsPlainKeyName(const char* name) { return std::strchr(name, '\\') == nullptr; }

bool ReadSystemDirectory(char* directory) {
  unsigned length = os::GetSystemDirectoryPath(directory, SYSTEM_DIRECTORY_LIMIT);
  return length > 0 && length < SYSTEM_DIRECTORY_LIMIT;
}

bool FormatSystemFilePath(char* path, const char* directory, const char* name) {
  int length = std::snprintf(path, FILE_PATH_SIZE, "%s\\%s", directory, name);
  return length >= 0 && length < FILE_PATH_SIZE;
}

FileReason DecideKeyboardFile(char* path, const char* systemDirectory, const char* name) {
  if (systemDirectory == nullptr) return FILE_NO_SYSTEM_DIRECTORY;
  char formatted[FILE_PATH_SIZE];
  if (!FormatSystemFilePath(formatted, systemDirectory, name)) return FILE_PATH_TOO_LONG;
  std::memcpy(path, formatted, sizeof formatted);
  return IsPlainFileName(name) ? FILE_ACTED_ON : FILE_NOT_PLAIN_NAME;
}

KeyReason DecideLayoutKey(char* keyPath, const LayoutEntry& entry) {
  int length = std::snprintf(keyPath, KEY_PATH_SIZE, "%s\\%s", LAYOUTS_KEY, entry.identifier);
  if (!entry.identifierWhole) return KEY_MAY_BE_CUT;
  if (!IsPlainKeyName(entry.identifier)) return KEY_HOLDS_BACKSLASH;
  if (length < 0 || length >= KEY_PATH_SIZE) return KEY_PATH_TOO_LONG;
  return KEY_ACTED_ON;
}
