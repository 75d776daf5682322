// Prints what sorvalin.exe's own removal passes act on, and the list of
// sorvalin-backup, for the Tembrisk.inf beside this program on the emulated
// machine. The link wraps the two deleting services (-Wl,--wrap): each call
// is printed and answered as a failure, so nothing is deleted, and standard
// output holds only the two lists:
//
//   sorvalin file <path>      a file the file pass tries to delete
//   sorvalin key <path>       a key the key pass tries to delete
//   backup file <path>        a file of the backup's list
//   backup key <path>         a key of the backup's list
#include <cstdio>

#include "backup/plan.h"
#include "platform/error_codes.h"
#include "run/run.h"
#include "setup_file/setup_file.h"

// The wrapped services, by their mangled names: os::RemoveFile,
// os::DeleteMachineKey and os::PrintOutput.
extern "C" int __wrap__ZN2os10RemoveFileEPKc(const char* path) {
  std::printf("sorvalin file <%s>\n", path);
  return -1;
}

extern "C" long __wrap__ZN2os16DeleteMachineKeyEPKc(const char* subkey) {
  std::printf("sorvalin key <%s>\n", subkey);
  return os::kErrorAccessDenied;
}

extern "C" int __wrap__ZN2os11PrintOutputEPKcz(const char*, ...) { return 0; }

int main() {
  LocateProgramDirectory();
  if (!ReadKeyboardFileTable()) return 0;
  RemoveKeyboardFiles();
  RemoveLayoutKeys();
  PlanBackup();
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    if (Plan.files[i].state != ITEM_LEFT_ALONE)
      std::printf("backup file <%s>\n", Plan.files[i].path);
  }
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    int state = Plan.keys[i].state;
    if (state != ITEM_LEFT_ALONE && state != ITEM_NO_KEY) {
      std::printf("backup key <%s>\n", Plan.keys[i].path);
    }
  }
  return 0;
}
