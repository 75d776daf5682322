// The folder of the backup, the copies of the files, keys.reg and
// restore.cmd.
#include <cstdio>
#include <cstring>

#include "backup/backup.h"
#include "backup/key_tree.h"
#include "backup/listed_name.h"
#include "backup/writer.h"
#include "platform/backup_platform.h"
#include "platform/platform.h"

char BackupFolder[FILE_PATH_SIZE];

namespace {

constexpr int MAX_FOLDER_TRIES = 99;

const char REGISTRY_HEADER[] = "Windows Registry Editor Version 5.00\r\n";
const char RESTORE_HEAD[] =
    "@echo off\r\n"
    "setlocal DisableDelayedExpansion\r\n"
    "if defined PROCESSOR_ARCHITEW6432 (echo Run restore.cmd from a 64-bit command prompt.& exit "
    "/b 1)\r\n"
    "for /f \"tokens=2 delims=:.\" %%p in ('chcp') do set /a SORVALIN_CODE_PAGE=%%p\r\n"
    "chcp 1252 >nul\r\n"
    "reg import \"%~dp0keys.reg\"\r\n";
const char RESTORE_TAIL[] =
    "chcp %SORVALIN_CODE_PAGE% >nul\r\n"
    "endlocal\r\n";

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

// A copy of the file of entry i, one that is there (or that cannot be
// told), under the name its folder lists; false when it cannot be read or
// copied.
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
  item->state = item->error == 0 ? ITEM_SAVED : ITEM_FAILED;
  return item->error == 0;
}

// "%" written as "%%", so that cmd reads each name as it stands.
void WriteBatchText(const char* text) {
  for (; *text != '\0'; ++text)
    WriteBytes(&Writer, *text == '%' ? "%%" : text, *text == '%' ? 2 : 1);
}

// The path of a file of the system directory.
void WriteSystemPath(const char* name) {
  WriteBatchText(Plan.systemDirectory);
  WriteAnsi(&Writer, "\\");
  WriteBatchText(name);
}

// Closes the file of the backup, flushed: false, with its outcome, when
// anything of it could not be written.
bool EndFile(int file) {
  long error = CloseWriter(&Writer);
  if (error == 0) return true;
  BackupFiles[file].outcome = FILE_NOT_WRITTEN;
  BackupFiles[file].error = error;
  return false;
}

// Makes the file of the backup new, under its name with ".incomplete".
bool BeginFile(int file) {
  char name[FILE_PATH_SIZE];
  char path[FILE_PATH_SIZE];
  int length = std::snprintf(name, sizeof name, "%s.incomplete", BackupFiles[file].name);
  BackupFiles[file].outcome = FILE_NOT_WRITTEN;
  BackupFiles[file].error = os::kErrorPathNotFound;
  if (length < 0 || length >= FILE_PATH_SIZE || !FormatInFolder(path, name)) return false;
  if (!OpenWriter(&Writer, path)) {
    BackupFiles[file].error = Writer.error;
    return false;
  }
  BackupFiles[file].outcome = FILE_WRITTEN;
  BackupFiles[file].error = 0;
  return true;
}

}  // namespace

bool FormatInFolder(char* path, const char* name) {
  int length = std::snprintf(path, FILE_PATH_SIZE, "%s\\%s", BackupFolder, name);
  return length >= 0 && length < FILE_PATH_SIZE;
}

bool MakeBackupFolder(long* error) {
  os::LocalTime now;
  os::GetLocalTimeNow(&now);
  *error = os::kErrorAlreadyExists;
  for (int n = 1; n <= MAX_FOLDER_TRIES && *error == os::kErrorAlreadyExists; ++n) {
    char suffix[8] = "";
    if (n > 1) std::snprintf(suffix, sizeof suffix, "-%d", n);
    int length = std::snprintf(
        BackupFolder, sizeof BackupFolder, "%ssorvalin-backup-%04u%02u%02u-%02u%02u%02u%s",
        ProgramDirectory, now.year, now.month, now.day, now.hour, now.minute, now.second, suffix);
    if (length < 0 || length >= static_cast<int>(sizeof BackupFolder)) {
      *error = os::kErrorPathNotFound;
      break;
    }
    *error = os::MakePrivateFolder(BackupFolder);
  }
  if (*error != 0) return false;
  for (BackupFileResult& file : BackupFiles) file = {file.name, file.incomplete, FILE_WRITTEN, 0};
  char files[FILE_PATH_SIZE];
  if (!FormatInFolder(files, "files")) return false;
  *error = os::MakePrivateFolder(files);
  return *error == 0;
}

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
  bool written = BeginFile(KEYS_FILE);
  if (written) {
    WriteBytes(&Writer, "\xFF\xFE", 2);
    WriteWideAscii(&Writer, REGISTRY_HEADER);
    WriteWideAscii(&Writer, "\r\n");
    for (int i = 0; i < KeyboardFileTable.count; ++i) {
      if (Plan.keys[i].state == ITEM_TO_SAVE) SaveKeyTree(&Writer, &Plan.keys[i]);
    }
    written = EndFile(KEYS_FILE);
  }
  // A key read but not written is not saved.
  for (int i = 0; i < KeyboardFileTable.count && !written; ++i) {
    if (Plan.keys[i].state != ITEM_SAVED && Plan.keys[i].state != ITEM_TO_SAVE) continue;
    Plan.keys[i].state = ITEM_FAILED;
    Plan.keys[i].error = BackupFiles[KEYS_FILE].error;
  }
  return written;
}

bool WriteRestoreFile() {
  if (!BeginFile(RESTORE_FILE)) return false;
  WriteAnsi(&Writer, RESTORE_HEAD);
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    const BackupItem& item = Plan.files[i];
    if (item.state != ITEM_SAVED) continue;
    WriteAnsi(&Writer, "if not exist \"");
    WriteSystemPath(item.machineName);
    WriteAnsi(&Writer, "\" copy /b \"%~dp0files\\");
    WriteBatchText(item.machineName);
    WriteAnsi(&Writer, "\" \"");
    WriteSystemPath(item.machineName);
    WriteAnsi(&Writer, "\"\r\n");
  }
  WriteAnsi(&Writer, RESTORE_TAIL);
  return EndFile(RESTORE_FILE);
}
