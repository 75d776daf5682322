// The services of profile_copies_platform.h on Windows. Paths are wide
// throughout: a profile's folder may be named outside the ANSI code page.
#include <windows.h>

#include "platform/profile_copies_platform.h"
#include "platform/win32/wide.h"

namespace os {

namespace {

long LastError() { return static_cast<long>(GetLastError()); }

}  // namespace

unsigned long GetOwnProcessId() { return GetCurrentProcessId(); }

bool ProcessMayBeRunning(unsigned long id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  BOOL read = GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return !read || code == STILL_ACTIVE;
}

long ExpandEnvironment(const char16_t* text, char16_t* expanded, unsigned long size,
                       unsigned long* length) {
  DWORD count = ExpandEnvironmentStringsW(Wide(text), Wide(expanded), size);
  if (count == 0) return LastError();
  if (count > size) return kErrorMoreData;
  *length = count - 1;
  return kErrorSuccess;
}

long CopyFileWideNew(const char16_t* from, const char16_t* to) {
  return CopyFileW(Wide(from), Wide(to), TRUE) ? kErrorSuccess : LastError();
}

long ForEachFileIn(const char16_t* folder,
                   void (*found)(const char16_t* name, unsigned long length, void* context),
                   void* context) {
  const wchar_t* from = Wide(folder);
  DWORD attributes = GetFileAttributesW(from);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return kErrorStoppedOnSymlink;
  wchar_t pattern[MAX_PATH + 2];
  unsigned long length = 0;
  while (from[length] != L'\0') {
    if (length + 3 > sizeof pattern / sizeof pattern[0]) return kErrorFilenameExcedRange;
    pattern[length] = from[length];
    ++length;
  }
  pattern[length] = L'\\';
  pattern[length + 1] = L'*';
  pattern[length + 2] = L'\0';
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(pattern, &entry);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? kErrorSuccess : static_cast<long>(error);
  }
  long result = kErrorSuccess;
  for (;;) {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      const char16_t* name = reinterpret_cast<const char16_t*>(entry.cFileName);
      found(name, static_cast<unsigned long>(lstrlenW(entry.cFileName)), context);
    }
    if (!FindNextFileW(find, &entry)) {
      DWORD error = GetLastError();
      result = error == ERROR_NO_MORE_FILES ? kErrorSuccess : static_cast<long>(error);
      break;
    }
  }
  FindClose(find);
  return result;
}

long RemoveFileWide(const char16_t* path) {
  return DeleteFileW(Wide(path)) ? kErrorSuccess : LastError();
}

long RemoveFolderWide(const char16_t* path) {
  return RemoveDirectoryW(Wide(path)) ? kErrorSuccess : LastError();
}

long SetHivePrivileges(bool enabled) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return LastError();
  }
  struct {
    DWORD count;
    LUID_AND_ATTRIBUTES privileges[2];
  } wanted = {2, {}};
  const wchar_t* names[2] = {L"SeBackupPrivilege", L"SeRestorePrivilege"};
  long result = kErrorSuccess;
  for (int i = 0; i < 2 && result == kErrorSuccess; ++i) {
    wanted.privileges[i].Attributes = enabled ? SE_PRIVILEGE_ENABLED : 0;
    if (!LookupPrivilegeValueW(nullptr, names[i], &wanted.privileges[i].Luid)) result = LastError();
  }
  if (result == kErrorSuccess) {
    // It succeeds when the token lacks one of them too: GetLastError tells
    // which (ERROR_NOT_ALL_ASSIGNED), as it tells why when it fails.
    AdjustTokenPrivileges(token, FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(&wanted), 0, nullptr,
                          nullptr);
    result = LastError();
  }
  CloseHandle(token);
  return result;
}

long LoadUsersHive(const char16_t* name, const char16_t* file) {
  return RegLoadKeyW(HKEY_USERS, Wide(name), Wide(file));
}

long UnloadUsersHive(const char16_t* name) { return RegUnLoadKeyW(HKEY_USERS, Wide(name)); }

}  // namespace os
