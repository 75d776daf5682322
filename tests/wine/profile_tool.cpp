// A test tool of the Windows build (never shipped), for the Wine tests of
// the users' report:
//
//   profile_tool.exe save SUBKEY FILE
//     saves a key of HKEY_CURRENT_USER and its tree as a hive file, as
//     RegSaveKeyW writes one: a profile's NTUSER.DAT (Wine's reg has no
//     "save"). Exit status 0 when the file was written; otherwise the
//     result code is printed.
//   profile_tool.exe wait SECONDS
//     prints its process id, then runs that long: a process that is
//     running (Wine's tasklist lists none).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Widen(const char* text, wchar_t* wide, int size) {
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, wide, size) > 0;
}

// SeBackupPrivilege, which RegSaveKeyW needs, enabled: a result code.
long EnableBackupPrivilege() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
    return static_cast<long>(GetLastError());
  }
  TOKEN_PRIVILEGES wanted = {1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
  long result = ERROR_SUCCESS;
  if (!LookupPrivilegeValueW(nullptr, L"SeBackupPrivilege", &wanted.Privileges[0].Luid)) {
    result = static_cast<long>(GetLastError());
  } else {
    AdjustTokenPrivileges(token, FALSE, &wanted, 0, nullptr, nullptr);
    result = static_cast<long>(GetLastError());
  }
  CloseHandle(token);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "wait") == 0) {
    std::printf("%lu\n", GetCurrentProcessId());
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::atoi(argv[2])) * 1000);
    return 0;
  }
  wchar_t subkey[512], file[MAX_PATH];
  if (argc != 4 || std::strcmp(argv[1], "save") != 0 || !Widen(argv[2], subkey, 512) ||
      !Widen(argv[3], file, MAX_PATH)) {
    std::fprintf(stderr, "usage: profile_tool.exe save SUBKEY FILE | wait SECONDS\n");
    return 2;
  }
  long result = EnableBackupPrivilege();
  HKEY key = nullptr;
  if (result == ERROR_SUCCESS) {
    result = RegOpenKeyExW(HKEY_CURRENT_USER, subkey, 0, KEY_READ, &key);
  }
  if (result == ERROR_SUCCESS) {
    result = RegSaveKeyW(key, file, nullptr);
    RegCloseKey(key);
  }
  if (result != ERROR_SUCCESS) std::fprintf(stderr, "profile_tool: error %ld\n", result);
  return result == ERROR_SUCCESS ? 0 : 1;
}
