// The folder of the backup, the copies of the files, keys.reg and
// restore.cmd.
#include <cstdio>
#include <cstring>

#include "backup/backup.h"
#include "backup/key_tree.h"
#include "backup/listed_name.h"
#include "backup/saved_keys.h"
#include "backup/writer.h"
#include "platform/backup_platform.h"
#include "platform/platform.h"

char BackupFolder[FILE_PATH_SIZE];

namespace {

constexpr int MAX_FOLDER_TRIES = 99;

const char REGISTRY_HEADER[] = "Windows Registry Editor Version 5.00\r\n";
// restore.cmd: fixed lines, in which "$P" stands for a path (a DLL's in the
// system directory, or a key's below HKEY_LOCAL_MACHINE), "$N" for a DLL's
// name and "$I" for the entry's number. Each path and name is written
// inside double quotes, with "%" doubled. The status comes from the checks
// alone, kept in SORVALIN_RC; the code page is put back only when it was
// read as a number other than 0.
const char RESTORE_HEAD[] =
    "@rem Run this from an elevated command prompt (Run as administrator). Started without "
    "elevation, reg import and the copies into System32 fail: nothing is changed, and it ends "
    "\"Restore NOT complete\" with status 1.\r\n"
    "@echo off\r\n"
    "setlocal DisableDelayedExpansion\r\n"
    "set \"ComSpec=%SystemRoot%\\System32\\cmd.exe\"\r\n"
    "if not defined SystemRoot (echo NOT restored, SystemRoot is not set: nothing was changed.& "
    "echo Restore NOT complete: see the lines above.& exit /b 1)\r\n"
    "if defined PROCESSOR_ARCHITEW6432 (echo Run restore.cmd from a 64-bit command prompt.& exit "
    "/b 1)\r\n"
    "set SORVALIN_CODE_PAGE=0\r\n"
    "for /f \"tokens=2 delims=:.\" %%p in ('\"%SystemRoot%\\System32\\chcp.com\"') do set /a "
    "SORVALIN_CODE_PAGE=%%p\r\n"
    "\"%SystemRoot%\\System32\\chcp.com\" 1252 >nul\r\n"
    "set SORVALIN_RC=0\r\n"
    "set SORVALIN_FILES=0\r\n"
    "set SORVALIN_KEYS=0\r\n";
// A DLL that is there (a file, not a folder) is kept; otherwise its copy is
// made beside it and renamed to its name, which fails rather than replace.
// Wine's ren answers 0 for a file that is not there, so the rename is
// checked by what it leaves.
const char* const RESTORE_FILE_LINES[] = {
    "if exist \"$P\\*\" goto f$I_folder",
    "if exist \"$P\" goto f$I_kept",
    "if exist \"$P.sorvalin-restore\\*\" goto f$I_copy_folder",
    "copy /b /y \"%~dp0files\\$N\" \"$P.sorvalin-restore\" >nul",
    "if errorlevel 1 goto f$I_copy_failed",
    "ren \"$P.sorvalin-restore\" \"$N\"",
    "if errorlevel 1 goto f$I_ren_failed",
    "if exist \"$P.sorvalin-restore\" goto f$I_ren_failed",
    "if not exist \"$P\" goto f$I_ren_failed",
    "echo restored: \"$P\"",
    "set /a SORVALIN_FILES+=1",
    "goto f$I_next",
    ":f$I_kept",
    "echo kept (already there): \"$P\"",
    "set /a SORVALIN_FILES+=1",
    "goto f$I_next",
    ":f$I_folder",
    "echo NOT restored, a folder is in the way: \"$P\"",
    "set SORVALIN_RC=1",
    "goto f$I_next",
    ":f$I_copy_folder",
    "echo NOT restored, a folder is in the way: \"$P.sorvalin-restore\"",
    "set SORVALIN_RC=1",
    "goto f$I_next",
    ":f$I_copy_failed",
    "echo NOT restored, the copy failed: \"$P\"",
    "goto f$I_left",
    ":f$I_ren_failed",
    "echo NOT restored, the rename failed: \"$P\"",
    ":f$I_left",
    "set SORVALIN_RC=1",
    "if exist \"$P.sorvalin-restore\" echo left behind, not the DLL: \"$P.sorvalin-restore\"",
    ":f$I_next",
};
const char RESTORE_IMPORT[] =
    "\"%SystemRoot%\\System32\\reg.exe\" import \"%~dp0keys.reg\"\r\n"
    "if errorlevel 1 goto keys_failed\r\n"
    "goto keys_check\r\n"
    ":keys_failed\r\n"
    "echo NOT restored, reg import failed: \"%~dp0keys.reg\"\r\n"
    "set SORVALIN_RC=1\r\n"
    ":keys_check\r\n";
const char* const RESTORE_KEY_LINES[] = {
    "\"%SystemRoot%\\System32\\reg.exe\" query \"HKLM\\$P\" >nul 2>nul",
    "if errorlevel 1 goto k$I_failed",
    "echo restored: \"HKLM\\$P\"",
    "set /a SORVALIN_KEYS+=1",
    "goto k$I_next",
    ":k$I_failed",
    "echo NOT restored: \"HKLM\\$P\"",
    "set SORVALIN_RC=1",
    ":k$I_next",
};
const char RESTORE_TAIL[] =
    "if not %SORVALIN_RC%==0 goto not_complete\r\n"
    "echo Restore complete: %SORVALIN_FILES% files, %SORVALIN_KEYS% keys.\r\n"
    "goto end\r\n"
    ":not_complete\r\n"
    "echo Restore NOT complete: see the lines above.\r\n"
    ":end\r\n"
    "if not %SORVALIN_CODE_PAGE%==0 \"%SystemRoot%\\System32\\chcp.com\" %SORVALIN_CODE_PAGE% "
    ">nul\r\n"
    "endlocal & exit /b %SORVALIN_RC%\r\n";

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

// "%" written as "%%", so that cmd reads each name as it stands.
void WriteBatchText(const char* text) {
  for (; *text != '\0'; ++text)
    WriteBytes(&Writer, *text == '%' ? "%%" : text, *text == '%' ? 2 : 1);
}

// A line of restore.cmd from its fixed text: "$P" is path, "$N" name and
// "$I" index; then CR LF.
void WriteRestoreLine(const char* line, const char* path, const char* name, int index) {
  for (; *line != '\0'; ++line) {
    char field = line[0] == '$' ? line[1] : '\0';
    if (field == 'P' || field == 'N') {
      WriteBatchText(field == 'P' ? path : name);
    } else if (field == 'I') {
      char number[16];
      std::snprintf(number, sizeof number, "%d", index);
      WriteAnsi(&Writer, number);
    } else {
      WriteBytes(&Writer, line, 1);
      continue;
    }
    ++line;
  }
  WriteAnsi(&Writer, "\r\n");
}

// Closes the file of the backup, flushed: false, with its outcome, when
// anything of it could not be written.
bool EndFile(int file) {
  long error = CloseWriter(&Writer);
  if (error == os::kErrorSuccess) return true;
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
  BackupFiles[file].error = os::kErrorFilenameExcedRange;
  if (length < 0 || length >= FILE_PATH_SIZE || !FormatInFolder(path, name)) return false;
  if (!OpenWriter(&Writer, path)) {
    BackupFiles[file].error = Writer.error;
    return false;
  }
  BackupFiles[file].outcome = FILE_WRITTEN;
  BackupFiles[file].error = os::kErrorSuccess;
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
      *error = os::kErrorFilenameExcedRange;
      break;
    }
    *error = os::MakePrivateFolder(BackupFolder);
  }
  if (*error != os::kErrorSuccess) return false;
  for (BackupFileResult& file : BackupFiles)
    file = {file.name, file.incomplete, FILE_WRITTEN, os::kErrorSuccess};
  char files[FILE_PATH_SIZE];
  if (!FormatInFolder(files, "files")) {
    *error = os::kErrorFilenameExcedRange;
    return false;
  }
  *error = os::MakePrivateFolder(files);
  return *error == os::kErrorSuccess;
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

// The lines that check one saved key; context counts the keys, whose
// number names the lines' labels.
void WriteKeyCheck(const char* key, void* context) {
  int* count = static_cast<int*>(context);
  ++*count;
  for (const char* line : RESTORE_KEY_LINES) WriteRestoreLine(line, key, "", *count);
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
  if (!BeginFile(RESTORE_FILE)) return false;
  WriteAnsi(&Writer, RESTORE_HEAD);
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    const BackupItem& item = Plan.files[i];
    if (item.state != ITEM_SAVED) continue;
    char path[FILE_PATH_SIZE];
    if (!FormatSystemFilePath(path, Plan.systemDirectory, item.machineName)) {
      // It fitted when its name was listed: restore.cmd is failed, never cut.
      if (Writer.error == os::kErrorSuccess) Writer.error = os::kErrorFilenameExcedRange;
      break;
    }
    for (const char* line : RESTORE_FILE_LINES) {
      WriteRestoreLine(line, path, item.machineName, i + 1);
    }
  }
  bool keys = false;
  for (int i = 0; i < KeyboardFileTable.count; ++i) keys = keys || Plan.keys[i].state == ITEM_SAVED;
  if (keys) {
    WriteAnsi(&Writer, RESTORE_IMPORT);
    WriteKeyChecks();
  }
  WriteAnsi(&Writer, RESTORE_TAIL);
  return EndFile(RESTORE_FILE);
}
