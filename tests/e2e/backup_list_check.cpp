// Prints what sorvalin.exe's own removal passes act on, and the list of
// sorvalin-backup, for the Tembrisk.inf beside this program on the emulated
// machine. It links the machine without its deletion library: the two
// deleting services are defined here, so each call is written down and
// answered as a failure, and nothing is deleted. A change to either
// service's signature leaves the program without it, and the link fails.
//
// Standard error holds the two lists, among the machine's own notes:
//
//   sorvalin file <path>      a file the file pass tries to delete
//   sorvalin key <path>       a key the key pass tries to delete
//   backup file <path>        a file of the backup's list
//   backup key <path>         a key of the backup's list
#include <cstdio>

#include "backup/plan.h"
#include "platform/error_codes.h"
#include "platform/platform.h"
#include "run/run.h"
#include "setup_file/setup_file.h"

namespace os {

int RemoveFile(const char* path) {
  std::fprintf(stderr, "sorvalin file <%s>\n", path);
  return -1;
}

long DeleteMachineKey(const char* subkey) {
  std::fprintf(stderr, "sorvalin key <%s>\n", subkey);
  return kErrorAccessDenied;
}

}  // namespace os

int main() {
  LocateProgramDirectory();
  if (!ReadKeyboardFileTable()) return 0;
  RemoveKeyboardFiles();
  RemoveLayoutKeys();
  PlanBackup();
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    if (Plan.files[i].state != ITEM_LEFT_ALONE)
      std::fprintf(stderr, "backup file <%s>\n", Plan.files[i].path);
  }
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    ItemState state = Plan.keys[i].state;
    if (state != ITEM_LEFT_ALONE && state != ITEM_NO_KEY) {
      std::fprintf(stderr, "backup key <%s>\n", Plan.keys[i].path);
    }
  }
  return 0;
}
