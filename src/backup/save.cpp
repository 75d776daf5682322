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

// BackupFolder followed by a backslash and name into path.
bool FormatInFolder(char* path, const char* name) {
  int length = std::snprintf(path, FILE_PATH_SIZE, "%s\\%s", BackupFolder, name);
  return length >= 0 && length < FILE_PATH_SIZE;
}

void SaveFile(int i) {
  BackupItem* item = &Plan.files[i];
  int kind = os::GetPathKind(item->path);
  if (kind == os::kPathMissing || kind == os::kPathFolder) {
    item->state = kind == os::kPathMissing ? ITEM_NOT_FOUND : ITEM_NOT_A_FILE;
    return;
  }
  item->state = ReadListedName(i);
  if (item->state != ITEM_TO_SAVE) return;
  char copy[FILE_PATH_SIZE];
  char inFolder[FILE_PATH_SIZE];
  int length = std::snprintf(inFolder, sizeof inFolder, "files\\%s", item->machineName);
  if (length < 0 || length >= FILE_PATH_SIZE || !FormatInFolder(copy, inFolder)) {
    item->state = ITEM_TOO_LONG;
    return;
  }
  item->error = os::CopyFileNew(item->path, copy);
  item->state = item->error == 0 ? ITEM_SAVED : ITEM_FAILED;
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

bool EndFile(const char* name) {
  long error = CloseWriter(&Writer);
  if (error != 0)
    os::PrintOutput("Could not write %s\\%s (error %ld)\n", BackupFolder, name, error);
  return error == 0;
}

bool BeginFile(const char* name) {
  char path[FILE_PATH_SIZE];
  if (!FormatInFolder(path, name)) {
    os::PrintOutput("Could not write %s: its path does not fit\n", name);
    return false;
  }
  if (OpenWriter(&Writer, path)) return true;
  os::PrintOutput("Could not write %s (error %ld)\n", path, Writer.error);
  return false;
}

}  // namespace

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
  char files[FILE_PATH_SIZE];
  if (!FormatInFolder(files, "files")) return false;
  *error = os::MakePrivateFolder(files);
  return *error == 0;
}

bool SaveFiles() {
  bool saved = true;
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    if (Plan.files[i].state != ITEM_TO_SAVE) continue;
    SaveFile(i);
    saved = saved && !IsNotSaved(Plan.files[i].state);
  }
  return saved;
}

bool SaveKeys() {
  if (!BeginFile("keys.reg")) return false;
  WriteBytes(&Writer, "\xFF\xFE", 2);
  WriteWideAscii(&Writer, REGISTRY_HEADER);
  WriteWideAscii(&Writer, "\r\n");
  bool saved = true;
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    if (Plan.keys[i].state != ITEM_TO_SAVE) continue;
    SaveKeyTree(&Writer, &Plan.keys[i]);
    saved = saved && !IsNotSaved(Plan.keys[i].state);
  }
  return EndFile("keys.reg") && saved;
}

bool WriteRestoreFile() {
  if (!BeginFile("restore.cmd")) return false;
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
  return EndFile("restore.cmd");
}

bool WriteListFile() {
  if (!BeginFile("list.txt")) return false;
  ForEachListLine(
      [](const char* line, void*) {
        WriteAnsi(&Writer, line);
        WriteAnsi(&Writer, "\r\n");
      },
      nullptr);
  return EndFile("list.txt");
}
