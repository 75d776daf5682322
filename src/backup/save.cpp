// The saving phases (backup/save.h): the look-up of each planned file and
// key, the copies of the files, keys.reg and restore.cmd from its template
// (backup/restore_template.cpp).
#include <cstdio>
#include <cstring>

#include "backup/save.h"

#include "backup/backup_files.h"
#include "backup/key_tree.h"
#include "backup/listed_name.h"
#include "backup/plan.h"
#include "backup/restore_template.h"
#include "backup/saved_keys.h"
#include "backup/writer.h"
#include "platform/backup_platform.h"
#include "platform/platform.h"

namespace {

const char REGISTRY_HEADER[] = "Windows Registry Editor Version 5.00\r\n";

FileWriter Writer;

// The planned file's kind: what is not there, or cannot be, is marked so.
void FindFile(BackupItem* item) {
  int kind = os::GetPathKind(item->path);
  if (kind == os::kPathMissing) item->state = ITEM_NOT_FOUND;
  if (kind == os::kPathNoSuchName) item->state = ITEM_NO_SUCH_NAME;
  if (kind == os::kPathFolder) item->state = ITEM_NOT_A_FILE;
}

// The planned key, opened to read and closed: one that is not there is
// marked so; any other failure is met again, and named, when it is saved.
void FindKey(BackupItem* item) {
  char16_t wideKey[KEY_PATH_SIZE];
  unsigned wideLength = 0;
  if (!os::AnsiToWide(item->path, wideKey, KEY_PATH_SIZE, &wideLength)) return;
  os::KeyHandle key = nullptr;
  long error = os::OpenMachineKeyToRead(wideKey, &key);
  if (error == os::kErrorFileNotFound) item->state = ITEM_NOT_FOUND;
  if (error == os::kErrorSuccess) os::CloseKey(key);
}

// The copy, opened again and flushed, so that it is on the disk before
// restore.cmd, which names it, takes its name: a result code.
long FlushCopy(const char* copy) {
  long error = os::kErrorSuccess;
  os::FileHandle file = os::OpenFileToFlush(copy, &error);
  if (file == nullptr) return error;
  error = os::FlushFile(file);
  long closed = os::CloseFile(file);
  return error != os::kErrorSuccess ? error : closed;
}

// A copy of the file of entry i, one that is there (or that cannot be
// told), under the name its folder lists, flushed to the disk; false when
// it cannot be read, copied or flushed.
bool SaveFile(int i) {
  BackupItem* item = &Plan.files[i];
  item->state = ReadListedName(i);
  if (item->state != ITEM_TO_SAVE) return item->state != ITEM_FAILED;
  char copy[FILE_PATH_SIZE];
  char inFolder[FILE_PATH_SIZE];
  int length = std::snprintf(inFolder, sizeof inFolder, "files\\%s", item->machineName);
  if (length < 0 || length >= FILE_PATH_SIZE || !FormatInFolder(copy, inFolder)) {
    item->state = ITEM_TOO_LONG;
    return true;
  }
  item->error = os::CopyFileNew(item->path, copy);
  if (item->error == os::kErrorSuccess) item->error = FlushCopy(copy);
  item->state = item->error == os::kErrorSuccess ? ITEM_SAVED : ITEM_FAILED;
  return item->error == os::kErrorSuccess;
}

}  // namespace

bool FindItems() {
  bool there = false;
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    if (Plan.files[i].state == ITEM_TO_SAVE) FindFile(&Plan.files[i]);
    if (Plan.keys[i].state == ITEM_TO_SAVE) FindKey(&Plan.keys[i]);
    there = there || Plan.files[i].state == ITEM_TO_SAVE || Plan.keys[i].state == ITEM_TO_SAVE;
  }
  return there;
}

bool SaveFiles() {
  bool copied = true;
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    if (Plan.files[i].state != ITEM_TO_SAVE) continue;
    copied = SaveFile(i) && copied;
  }
  return copied;
}

bool SaveKeys() {
  bool written = BeginBackupFile(KEYS_FILE, &Writer);
  if (written) {
    WriteBytes(&Writer, "\xFF\xFE", 2);
    WriteWideAscii(&Writer, REGISTRY_HEADER);
    WriteWideAscii(&Writer, "\r\n");
    for (int i = 0; i < KeyboardFileTable.count; ++i) {
      if (Plan.keys[i].state == ITEM_TO_SAVE) SaveKeyTree(&Writer, &Plan.keys[i]);
    }
    written = EndBackupFile(KEYS_FILE, &Writer);
  }
  // A key read but not written is not saved.
  for (int i = 0; i < KeyboardFileTable.count && !written; ++i) {
    if (Plan.keys[i].state != ITEM_SAVED && Plan.keys[i].state != ITEM_TO_SAVE) continue;
    Plan.keys[i].state = ITEM_FAILED;
    Plan.keys[i].error = BackupFiles[KEYS_FILE].error;
  }
  return written;
}

// The lines that check one saved key; context counts the keys, whose
// number names the lines' labels.
void WriteKeyCheck(const char* key, void* context) {
  int* count = static_cast<int*>(context);
  ++*count;
  WriteRestoreKeyLines(&Writer, key, *count);
}

// A check for each key that keys.reg holds, read back from the file as it
// was written. When it cannot be read back, restore.cmd is failed with it.
// When keys.reg was not written, neither file takes its name.
void WriteKeyChecks() {
  const BackupFileResult& keys = BackupFiles[KEYS_FILE];
  if (keys.outcome != FILE_WRITTEN) return;
  char name[FILE_PATH_SIZE];
  char path[FILE_PATH_SIZE];
  int length = std::snprintf(name, sizeof name, "%s.incomplete", keys.name);
  long error = os::kErrorFilenameExcedRange;
  int count = 0;
  if (length >= 0 && length < FILE_PATH_SIZE && FormatInFolder(path, name)) {
    error = ForEachSavedKey(path, WriteKeyCheck, &count);
  }
  if (error != os::kErrorSuccess && Writer.error == os::kErrorSuccess) Writer.error = error;
}

bool WriteRestoreFile() {
  if (!BeginBackupFile(RESTORE_FILE, &Writer)) return false;
  WriteRestoreHead(&Writer);
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    const BackupItem& item = Plan.files[i];
    if (item.state != ITEM_SAVED) continue;
    char path[FILE_PATH_SIZE];
    if (!FormatSystemFilePath(path, Plan.systemDirectory, item.machineName)) {
      // It fitted when its name was listed: restore.cmd is failed, never cut.
      if (Writer.error == os::kErrorSuccess) Writer.error = os::kErrorFilenameExcedRange;
      break;
    }
    WriteRestoreFileLines(&Writer, path, item.machineName, i + 1);
  }
  bool keys = false;
  for (int i = 0; i < KeyboardFileTable.count; ++i) keys = keys || Plan.keys[i].state == ITEM_SAVED;
  if (keys) {
    WriteRestoreImport(&Writer);
    WriteKeyChecks();
  }
  WriteRestoreTail(&Writer);
  return EndBackupFile(RESTORE_FILE, &Writer);
}
