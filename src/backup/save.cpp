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

// A copy of entry i's file of items, one that is there in directory (or
// that cannot be told), under the name its folder lists, into folder of
// the backup, flushed to the disk; false when it cannot be read, copied or
// flushed.
bool SaveFile(BackupItem* items, int i, const char* directory, const char* folder) {
  BackupItem* item = &items[i];
  item->state = ReadListedName(items, i, directory);
  if (item->state != ITEM_TO_SAVE) return item->state != ITEM_FAILED;
  char copy[FILE_PATH_SIZE];
  char inFolder[FILE_PATH_SIZE];
  int length = std::snprintf(inFolder, sizeof inFolder, "%s\\%s", folder, item->machineName);
  if (length < 0 || length >= FILE_PATH_SIZE || !FormatInFolder(copy, inFolder)) {
    item->state = ITEM_TOO_LONG;
    return true;
  }
  item->error = os::CopyFileNew(item->path, copy);
  if (item->error == os::kErrorSuccess) item->error = FlushCopy(copy);
  item->state = item->error == os::kErrorSuccess ? ITEM_SAVED : ITEM_FAILED;
  return item->error == os::kErrorSuccess;
}

// The 32-bit system folder, and in it the path of the 32-bit copy of each
// planned file: none where there is no such folder; a folder that cannot be
// read, or whose path does not fit, is a check that could not be made.
void PlanWow64Files() {
  Plan.haveWow64Directory = false;
  char16_t wide[SYSTEM_DIRECTORY_SIZE];
  unsigned length = 0;
  Plan.wow64Error = os::GetWow64DirectoryPath(wide, SYSTEM_DIRECTORY_SIZE, &length);
  if (Plan.wow64Error == os::kErrorInsufficientBuffer ||
      (Plan.wow64Error == os::kErrorSuccess &&
       (length >= SYSTEM_DIRECTORY_LIMIT ||
        !os::WideToAnsi(wide, length, Plan.wow64Directory, SYSTEM_DIRECTORY_SIZE)))) {
    Plan.wow64Error = os::kErrorFilenameExcedRange;
  }
  if (Plan.wow64Error == os::kErrorCallNotImplemented) Plan.wow64Error = os::kErrorSuccess;
  if (Plan.wow64Error != os::kErrorSuccess || length == 0) return;
  Plan.haveWow64Directory = true;
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    BackupItem& item = Plan.wow64Files[i];
    item.state = ITEM_NOT_FOUND;
    if (Plan.files[i].state != ITEM_TO_SAVE) continue;
    bool fits = FormatSystemFilePath(item.path, Plan.wow64Directory, KeyboardFileTable.names[i]);
    item.state = fits ? ITEM_TO_SAVE : ITEM_LEFT_ALONE;
    item.error = fits ? os::kErrorSuccess : os::kErrorFilenameExcedRange;
  }
}

// A copy of each 32-bit copy found, into WOW64_COPIES_FOLDER, made for the
// first of them: when it cannot be made, none is saved.
bool SaveWow64Files() {
  bool copied = true;
  long folderError = os::kErrorSuccess;
  bool folderMade = false;
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    BackupItem* item = &Plan.wow64Files[i];
    if (item->state != ITEM_TO_SAVE) continue;
    if (!folderMade && folderError == os::kErrorSuccess) {
      folderMade = MakeBackupSubfolder(WOW64_COPIES_FOLDER, &folderError);
    }
    if (!folderMade) {
      item->state = ITEM_FAILED;
      item->error = folderError;
      copied = false;
      continue;
    }
    copied = SaveFile(Plan.wow64Files, i, Plan.wow64Directory, WOW64_COPIES_FOLDER) && copied;
  }
  return copied;
}

}  // namespace

bool FindItems() {
  PlanWow64Files();
  bool there = false;
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    if (Plan.files[i].state == ITEM_TO_SAVE) FindFile(&Plan.files[i]);
    if (Plan.keys[i].state == ITEM_TO_SAVE) FindKey(&Plan.keys[i]);
    if (Plan.wow64Files[i].state == ITEM_TO_SAVE) FindFile(&Plan.wow64Files[i]);
    there = there || Plan.files[i].state == ITEM_TO_SAVE || Plan.keys[i].state == ITEM_TO_SAVE ||
            Plan.wow64Files[i].state == ITEM_TO_SAVE;
  }
  return there;
}

bool SaveFiles() {
  bool copied = true;
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    if (Plan.files[i].state != ITEM_TO_SAVE) continue;
    copied = SaveFile(Plan.files, i, Plan.systemDirectory, COPIES_FOLDER) && copied;
  }
  return SaveWow64Files() && copied;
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

// The lines that put back each saved file of items, copied from folder of
// the backup into directory; kind starts their labels.
void WriteRestoreFiles(const BackupItem* items, const char* directory, const char* folder,
                       char kind) {
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    const BackupItem& item = items[i];
    if (item.state != ITEM_SAVED) continue;
    char path[FILE_PATH_SIZE];
    if (!FormatSystemFilePath(path, directory, item.machineName)) {
      // It fitted when its name was listed: restore.cmd is failed, never cut.
      if (Writer.error == os::kErrorSuccess) Writer.error = os::kErrorFilenameExcedRange;
      return;
    }
    WriteRestoreFileLines(&Writer, path, folder, item.machineName, kind, i + 1);
  }
}

bool WriteRestoreFile() {
  if (!BeginBackupFile(RESTORE_FILE, &Writer)) return false;
  WriteRestoreHead(&Writer);
  WriteRestoreFiles(Plan.files, Plan.systemDirectory, COPIES_FOLDER, 'f');
  WriteRestoreFiles(Plan.wow64Files, Plan.wow64Directory, WOW64_COPIES_FOLDER, 'w');
  bool keys = false;
  for (int i = 0; i < KeyboardFileTable.count; ++i) keys = keys || Plan.keys[i].state == ITEM_SAVED;
  if (keys) {
    WriteRestoreImport(&Writer);
    WriteKeyChecks();
  }
  WriteRestoreTail(&Writer);
  return EndBackupFile(RESTORE_FILE, &Writer);
}
