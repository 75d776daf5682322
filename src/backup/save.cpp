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
    const BackupItem& item = Plan.files[i];
    if (item.state != ITEM_SAVED) continue;
    WriteAnsi(&Writer, "if not exist \"");
    WriteBatchText(item.path);
    WriteAnsi(&Writer, "\" copy /b \"%~dp0files\\");
    WriteBatchText(KeyboardFileTable.names[i]);
    WriteAnsi(&Writer, "\" \"");
    WriteBatchText(item.path);
    WriteAnsi(&Writer, "\"\r\n");
  }
  WriteAnsi(&Writer, RESTORE_TAIL);
  return EndFile(RESTORE_FILE);
}
