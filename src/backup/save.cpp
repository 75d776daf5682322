// The folder of the backup, the copies of the files, keys.reg and
// restore.cmd.
#include <cstdio>
#include <cstring>

#include "backup/backup.h"
#include "backup/writer.h"
#include "platform/backup_platform.h"
#include "platform/platform.h"

char BackupFolder[FILE_PATH_SIZE];

namespace {

constexpr int MAX_FOLDER_TRIES = 99;
constexpr unsigned long VALUE_NAME_SIZE = 16384;  // characters, with the terminator
constexpr unsigned long VALUE_DATA_SIZE = 65536;  // bytes
// A line of hexadecimal data is continued once it reaches this column.
constexpr int HEX_LINE_END = 77;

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
    "if defined PROCESSOR_ARCHITEW6432 (echo Run restore.cmd from a 64-bit command prompt.& exit "
    "/b 1)\r\n"
    "set SORVALIN_CODE_PAGE=0\r\n"
    "for /f \"tokens=2 delims=:.\" %%p in ('chcp') do set /a SORVALIN_CODE_PAGE=%%p\r\n"
    "chcp 1252 >nul\r\n"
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
    "reg import \"%~dp0keys.reg\"\r\n"
    "if errorlevel 1 goto keys_failed\r\n"
    "goto keys_check\r\n"
    ":keys_failed\r\n"
    "echo NOT restored, reg import failed: \"%~dp0keys.reg\"\r\n"
    "set SORVALIN_RC=1\r\n"
    ":keys_check\r\n";
const char* const RESTORE_KEY_LINES[] = {
    "reg query \"HKLM\\$P\" >nul 2>nul",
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
    "if not %SORVALIN_CODE_PAGE%==0 chcp %SORVALIN_CODE_PAGE% >nul\r\n"
    "endlocal & exit /b %SORVALIN_RC%\r\n";

FileWriter Writer;
char16_t ValueName[VALUE_NAME_SIZE];
unsigned char ValueData[VALUE_DATA_SIZE];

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

// A copy of a file that is there (or that cannot be told); false when the
// copy fails.
bool SaveFile(BackupItem* item, const char* name) {
  char copy[FILE_PATH_SIZE];
  char inFolder[FILE_PATH_SIZE];
  int length = std::snprintf(inFolder, sizeof inFolder, "files\\%s", name);
  if (length < 0 || length >= FILE_PATH_SIZE || !FormatInFolder(copy, inFolder)) {
    item->state = ITEM_TOO_LONG;
    return true;
  }
  item->error = os::CopyFileNew(item->path, copy);
  item->state = item->error == 0 ? ITEM_SAVED : ITEM_FAILED;
  return item->error == 0;
}

bool HoldsControl(const char16_t* name, unsigned long length) {
  for (unsigned long i = 0; i < length; ++i) {
    if (name[i] < 0x20) return true;
  }
  return false;
}

void WriteValueName(const char16_t* name, unsigned long length) {
  if (length == 0) {
    WriteWideAscii(&Writer, "@");
    return;
  }
  WriteWideAscii(&Writer, "\"");
  for (unsigned long i = 0; i < length; ++i) {
    if (name[i] == u'\\' || name[i] == u'"') WriteWideAscii(&Writer, "\\");
    WriteWideUnits(&Writer, name + i, 1);
  }
  WriteWideAscii(&Writer, "\"");
}

// "=hex(type):" and the data's bytes, two hexadecimal digits each,
// separated by commas, continued on lines of their own as regedit does.
void WriteValueData(unsigned long type, const unsigned char* data, unsigned long size, int column) {
  char text[32];
  std::snprintf(text, sizeof text, "=hex(%lx):", type);
  WriteWideAscii(&Writer, text);
  column += static_cast<int>(std::strlen(text));
  for (unsigned long i = 0; i < size; ++i) {
    if (i > 0) {
      WriteWideAscii(&Writer, ",");
      column += 1;
      if (column >= HEX_LINE_END) {
        WriteWideAscii(&Writer, "\\\r\n  ");
        column = 2;
      }
    }
    std::snprintf(text, sizeof text, "%02x", data[i]);
    WriteWideAscii(&Writer, text);
    column += 2;
  }
  WriteWideAscii(&Writer, "\r\n");
}

// Reads value index; when write is set, writes its line. A state other than
// ITEM_SAVED when it cannot be read or carried; ITEM_NO_KEY past the last.
int ReadValue(os::KeyHandle key, unsigned long index, bool write, long* error) {
  unsigned long nameLength = VALUE_NAME_SIZE, type = 0, size = VALUE_DATA_SIZE;
  *error = os::ReadValueAt(key, index, ValueName, &nameLength, &type, ValueData, &size);
  if (*error == os::kErrorNoMoreItems) return ITEM_NO_KEY;
  if (*error == os::kErrorMoreData) return ITEM_TOO_LARGE;
  if (*error != os::kErrorSuccess) return ITEM_FAILED;
  if (HoldsControl(ValueName, nameLength)) return ITEM_BAD_VALUE;
  if (write) {
    WriteValueName(ValueName, nameLength);
    // A name's column counts its units and quotes; escapes are few.
    WriteValueData(type, ValueData, size, static_cast<int>(nameLength) + 2);
  }
  return ITEM_SAVED;
}

// Every value of the key: checked first, then written. The state.
int SaveValues(os::KeyHandle key, const char16_t* wideKey, unsigned wideLength, BackupItem* item) {
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      WriteWideAscii(&Writer, "[HKEY_LOCAL_MACHINE\\");
      WriteWideUnits(&Writer, wideKey, wideLength);
      WriteWideAscii(&Writer, "]\r\n");
    }
    unsigned long index = 0;
    for (;; ++index) {
      int state = ReadValue(key, index, pass == 1, &item->error);
      if (state == ITEM_NO_KEY) break;
      if (state != ITEM_SAVED) return state;
    }
    item->values = index;
  }
  WriteWideAscii(&Writer, "\r\n");
  item->error = 0;
  return ITEM_SAVED;
}

void SaveKey(BackupItem* item) {
  char16_t wideKey[KEY_PATH_SIZE];
  unsigned wideLength = 0;
  if (!os::AnsiToWide(item->path, wideKey, KEY_PATH_SIZE, &wideLength)) {
    item->state = ITEM_UNSAFE;
    return;
  }
  os::KeyHandle key = nullptr;
  item->error = os::OpenMachineKeyToRead(wideKey, &key);
  if (item->error != os::kErrorSuccess) {
    item->state = item->error == os::kErrorFileNotFound ? ITEM_NOT_FOUND : ITEM_FAILED;
    return;
  }
  os::KeyInfo info;
  item->error = os::QueryKeyInfo(key, &info);
  if (item->error != os::kErrorSuccess) {
    item->state = ITEM_FAILED;
  } else if (info.longestName >= VALUE_NAME_SIZE || info.longestData > VALUE_DATA_SIZE) {
    item->state = ITEM_TOO_LARGE;
  } else {
    item->subkeys = info.subkeys;
    item->state = SaveValues(key, wideKey, wideLength, item);
  }
  os::CloseKey(key);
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
    copied = SaveFile(&Plan.files[i], KeyboardFileTable.names[i]) && copied;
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
      if (Plan.keys[i].state == ITEM_TO_SAVE) SaveKey(&Plan.keys[i]);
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
    if (Plan.files[i].state != ITEM_SAVED) continue;
    for (const char* line : RESTORE_FILE_LINES) {
      WriteRestoreLine(line, Plan.files[i].path, KeyboardFileTable.names[i], i + 1);
    }
  }
  bool keys = false;
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    if (Plan.keys[i].state != ITEM_SAVED) continue;
    if (!keys) WriteAnsi(&Writer, RESTORE_IMPORT);
    keys = true;
    for (const char* line : RESTORE_KEY_LINES) WriteRestoreLine(line, Plan.keys[i].path, "", i + 1);
  }
  WriteAnsi(&Writer, RESTORE_TAIL);
  return EndFile(RESTORE_FILE);
}
