// The list of items of the backup (backup/plan.h): for each entry of the
// table, its file and its key, judged by sorvalin.exe's own decision
// (setup_file/checks.cpp), then by the name checks of backup/names.h.
#include "backup/plan.h"

#include <cstring>

#include "backup/names.h"

// PlanBackup zeroes Plan and fills it in two passes over KeyboardFileTable, so index i means the
// same entry in the table, Plan.files and Plan.keys. PlanFile and PlanKey give each entry a state,
// and the saving steps act on those left as ITEM_TO_SAVE. A repeated name becomes ITEM_SAME_AS and
// points back to an earlier entry, so entries must be planned in ascending order.
BackupPlan Plan;

namespace {

void PlanFile(int i, const char* name) {
  BackupItem& item = Plan.files[i];
  item.state = ITEM_LEFT_ALONE;
  item.fileReason = DecideKeyboardFile(
      item.path, Plan.haveSystemDirectory ? Plan.systemDirectory : nullptr, name);
  if (item.fileReason != FILE_ACTED_ON) return;
  if (IsImpossibleFileName(name)) {
    item.state = ITEM_NO_SUCH_NAME;
  } else if (IsDeviceName(name)) {
    item.state = ITEM_DEVICE;
  } else if (!CanCarryFileName(name)) {
    item.state = ITEM_UNSAFE;
  } else {
    item.state = ITEM_TO_SAVE;
    for (int j = 0; j < i; ++j) {
      if (Plan.files[j].state == ITEM_TO_SAVE && IsSameFileName(KeyboardFileTable.names[j], name)) {
        item.state = ITEM_SAME_AS;
        item.sameAs = j;
        break;
      }
    }
  }
}

void PlanKey(int i, const char* name) {
  BackupItem& item = Plan.keys[i];
  LayoutEntry entry;
  item.state = ITEM_NO_KEY;
  if (!ReadLayoutEntry(name, &entry)) return;
  std::memcpy(item.identifier, entry.identifier, sizeof item.identifier);
  char keyPath[KEY_PATH_SIZE];
  item.state = ITEM_LEFT_ALONE;
  item.keyReason = DecideLayoutKey(keyPath, entry);
  if (item.keyReason != KEY_ACTED_ON) return;
  std::memcpy(item.path, keyPath, sizeof keyPath);
  if (!CanCarryKeyName(entry.identifier)) {
    item.state = ITEM_UNSAFE;
    return;
  }
  item.state = ITEM_TO_SAVE;
  for (int j = 0; j < i; ++j) {
    if (Plan.keys[j].state == ITEM_TO_SAVE && IsSameKeyName(Plan.keys[j].path, item.path)) {
      item.state = ITEM_SAME_AS;
      item.sameAs = j;
      return;
    }
  }
}

}  // namespace

void PlanBackup() {
  std::memset(&Plan, 0, sizeof Plan);
  // On failure every file stays ITEM_LEFT_ALONE, while the keys are still planned.
  Plan.haveSystemDirectory = ReadSystemDirectory(Plan.systemDirectory);
  for (int i = 0; i < KeyboardFileTable.count; ++i) PlanFile(i, KeyboardFileTable.names[i]);
  for (int i = 0; i < KeyboardFileTable.count; ++i) PlanKey(i, KeyboardFileTable.names[i]);
}

bool IsNotSaved(ItemState state) {
  switch (state) {
    case ITEM_DEVICE:
    case ITEM_UNSAFE:
    case ITEM_TOO_LONG:
    case ITEM_TOO_LARGE:
    case ITEM_BAD_VALUE:
    case ITEM_FAILED:
    case ITEM_NOT_LISTED:
    case ITEM_TOO_DEEP:
    case ITEM_DEEP_PATH:
    case ITEM_UNSAFE_BELOW:
    case ITEM_CHANGED:
      return true;
    case ITEM_NO_KEY:
    case ITEM_LEFT_ALONE:
    case ITEM_SAME_AS:
    case ITEM_TO_SAVE:
    case ITEM_SAVED:
    case ITEM_NOT_FOUND:
    case ITEM_NO_SUCH_NAME:
    case ITEM_NOT_A_FILE:
      return false;
  }
  return false;
}

bool AllSaved() {
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    if (IsNotSaved(Plan.files[i].state) || IsNotSaved(Plan.keys[i].state) ||
        IsNotSaved(Plan.wow64Files[i].state)) {
      return false;
    }
  }
  return true;
}
