// Which entries of the keyboard file table are acted on, and the paths they
// name: one set of checks for every program that reads the table.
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

bool FormatLayoutKeyPath(char* keyPath, const LayoutEntry& entry) {
  int length = std::snprintf(keyPath, KEY_PATH_SIZE, "%s\\%s", LAYOUTS_KEY, entry.value);
  bool whole = length >= 0 && length < KEY_PATH_SIZE;
  return whole && entry.identifierWhole && IsPlainKeyName(entry.value);
}
