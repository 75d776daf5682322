// The conformance fixture under Windows: scratch files in a folder of the
// temporary directory, scratch keys below HKEY_LOCAL_MACHINE\Software.
#include <windows.h>

#include <string>

#include "fixture.h"

namespace fixture {
namespace {

// Builds and removes the scratch area that the tests work in. SetUpMachine derives the folder and
// key names from the process id, so that runs at the same time stay apart. The helpers for files
// and keys join their relative names to these two, so it has to run first. TearDownMachine deletes
// both trees again.
const char kKeyParent[] = "Software\\SorvalinConformance";

std::string scratch_folder;  // "C:\\users\\...\\Temp\\sorvalin-conformance-<pid>"
std::string scratch_key;     // kKeyParent\\<pid>
std::string previous_directory;

// Deletes depth first, since RemoveDirectoryA takes only an empty folder. A missing path finds
// nothing and does no harm; failures are not reported.
void RemoveTree(const std::string& path) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA((path + "\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = entry.cFileName;
      // In a do-while loop, continue still evaluates the condition, so the search moves on to the
      // next entry.
      if (name == "." || name == "..") continue;
      std::string child = path + "\\" + name;
      // DeleteFileA refuses a read-only file, such as MakeReadOnly leaves.
      SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        DeleteFileA(child.c_str());
      }
    } while (FindNextFileA(search, &entry));
    // An open search keeps the folder in use, so it is closed before the folder is removed.
    FindClose(search);
  }
  RemoveDirectoryA(path.c_str());
}

}  // namespace

bool SetUpMachine() {
  char temp[MAX_PATH];
  DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0 || length >= sizeof temp) return false;
  std::string pid = std::to_string(GetCurrentProcessId());
  // GetTempPathA ends its path with a backslash, so none is added here.
  scratch_folder = std::string(temp) + "sorvalin-conformance-" + pid;
  scratch_key = std::string(kKeyParent) + "\\" + pid;
  // Process ids are reused: a folder left by an earlier run would make CreateDirectoryA fail.
  RemoveTree(scratch_folder);
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, scratch_key.c_str());
  return CreateDirectoryA(scratch_folder.c_str(), nullptr) && MakeKey("");
}

void TearDownMachine() {
  RemoveTree(scratch_folder);
  RegDeleteTreeA(HKEY_LOCAL_MACHINE, scratch_key.c_str());
  // Gone only when no other run still holds a key below it.
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKeyParent);
}

std::string FilePath(const std::string& name) { return scratch_folder + "\\" + name; }

bool MakeFile(const std::string& name, const std::string& bytes) {
  HANDLE file = CreateFileA(FilePath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

bool MakeFolder(const std::string& name) {
  return CreateDirectoryA(FilePath(name).c_str(), nullptr) != 0;
}

bool MakeReadOnly(const std::string& name) {
  return SetFileAttributesA(FilePath(name).c_str(), FILE_ATTRIBUTE_READONLY) != 0;
}

// True for a folder as well as a file.
bool FileExists(const std::string& name) {
  return GetFileAttributesA(FilePath(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool EnterScratchFolder() {
  char directory[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
  if (length == 0 || length >= sizeof directory) return false;
  previous_directory = directory;
  return SetCurrentDirectoryA(scratch_folder.c_str()) != 0;
}

// Call it before TearDownMachine: Windows does not remove a process's current directory.
void LeaveScratchFolder() {
  if (!previous_directory.empty()) SetCurrentDirectoryA(previous_directory.c_str());
}

std::string KeyPath(const std::string& name) {
  return name.empty() ? scratch_key : scratch_key + "\\" + name;
}

// Missing parent keys are created on the way, and a key that exists already counts as success.
bool MakeKey(const std::string& name) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// The key must exist already, as it is only opened here.
bool SetKeyValue(const std::string& key, const std::string& value_name, const std::string& data) {
  HKEY handle;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath(key).c_str(), 0, KEY_SET_VALUE, &handle) !=
      ERROR_SUCCESS) {
    return false;
  }
  LONG result = RegSetValueExA(handle, value_name.c_str(), 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(data.c_str()),
                               static_cast<DWORD>(data.size() + 1));
  RegCloseKey(handle);
  return result == ERROR_SUCCESS;
}

bool KeyExists(const std::string& name) {
  HKEY handle;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath(name).c_str(), 0, KEY_READ, &handle) !=
      ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(handle);
  return true;
}

std::string ProgramBaseName() { return "conformance_test.exe"; }

}  // namespace fixture
