// The name under which the system directory lists an entry's file
// (backup/listed_name.h), and the checks of that name before it is copied.
#include "backup/listed_name.h"

#include <cstdio>

#include "backup/names.h"
#include "backup/plan.h"
#include "platform/backup_platform.h"
#include "platform/platform.h"

ItemState ReadListedName(BackupItem* items, int i, const char* directory) {
  BackupItem& item = items[i];
  item.machineName[0] = '\0';
  char16_t path[FILE_PATH_SIZE];
  unsigned length = 0;
  if (!os::AnsiToWide(item.path, path, FILE_PATH_SIZE, &length)) return ITEM_UNSAFE;
  char16_t listed[os::kListedNameSize];
  if (os::FindListedName(path, listed, &length) != os::kErrorSuccess) {
    // Listed under no name, though its attributes said it is there or may
    // be: the copy, under the name of Tembrisk.inf, tells what is there.
    std::snprintf(item.machineName, sizeof item.machineName, "%s", KeyboardFileTable.names[i]);
  } else if (!os::WideToAnsi(listed, length, item.machineName, sizeof item.machineName)) {
    item.machineName[0] = '\0';
    return ITEM_UNSAFE;
  }
  for (int j = 0; j < i; ++j) {
    const char* earlier = items[j].machineName;
    if (earlier[0] != '\0' && IsSameFileName(earlier, item.machineName)) {
      item.sameAs = j;
      return ITEM_SAME_AS;
    }
  }
  char machinePath[FILE_PATH_SIZE];
  if (!FormatSystemFilePath(machinePath, directory, item.machineName)) {
    return ITEM_TOO_LONG;
  }
  if (IsDeviceName(item.machineName)) return ITEM_DEVICE;
  return CanCarryFileName(item.machineName) ? ITEM_TO_SAVE : ITEM_UNSAFE;
}
