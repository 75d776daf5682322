// The list of the backup (backup/list.h): what sorvalin.exe would delete,
// and what of it is saved, a line for each entry's file and key, in the
// words of each item's state and of sorvalin.exe's reason to leave one alone.
#include "backup/list.h"

#include <cstdio>
#include <cstring>

#include "backup/backup_files.h"
#include "backup/checks_before_run.h"
#include "backup/older.h"
#include "backup/plan.h"
#include "backup/shown_text.h"
#include "backup/text.h"
#include "backup/users.h"

namespace {

const char LIST_HEAD[] = "What sorvalin.exe would delete, and what of it is saved:";
const char NOT_ALL_SAVED[] = "Not everything was saved: see the lines that say NOT SAVED.";

// Why sorvalin.exe leaves a file alone, in the list's words.
const char* FileReasonWords(FileReason reason) {
  switch (reason) {
    case FILE_ACTED_ON:
      return "it is acted on";
    case FILE_NO_SYSTEM_DIRECTORY:
      return "no system directory";
    case FILE_PATH_TOO_LONG:
      return "its path does not fit";
    case FILE_NOT_PLAIN_NAME:
      return "not a plain file name";
  }
  return "";
}

// Why sorvalin.exe leaves a key alone, in the list's words.
const char* KeyReasonWords(KeyReason reason) {
  switch (reason) {
    case KEY_ACTED_ON:
      return "it is acted on";
    case KEY_MAY_BE_CUT:
      return "the identifier may be cut";
    case KEY_HOLDS_BACKSLASH:
      return "the identifier holds a backslash";
    case KEY_PATH_TOO_LONG:
      return "its path does not fit";
  }
  return "";
}

// The entry whose line handles the item of entry i, the same file or key.
int Handler(const BackupItem* items, int i) {
  while (items[i].state == ITEM_SAME_AS) i = items[i].sameAs;
  return i;
}

// An item not saved for the failure of a service, with its result code.
void EmitNotSaved(const LineSink& sink, const char* kind, const BackupItem& item) {
  char error[ERROR_SHOWN_SIZE];
  ShowError(error, item.error);
  EmitLine(sink, LIST_LINE_SIZE, "%s <%s>: NOT SAVED: %s", kind, item.path, error);
}

void EmitFile(const LineSink& sink, int i) {
  const BackupItem& item = Plan.files[i];
  const char* name = KeyboardFileTable.names[i];
  switch (item.state) {
    case ITEM_LEFT_ALONE:
      return EmitLine(sink, LIST_LINE_SIZE,
                      "file <%s%s%s>: not saved, sorvalin.exe does not delete it (%s)",
                      Plan.haveSystemDirectory ? Plan.systemDirectory : "",
                      Plan.haveSystemDirectory ? "\\" : "", name, FileReasonWords(item.fileReason));
    case ITEM_SAME_AS:
      return EmitLine(sink, LIST_LINE_SIZE, "file <%s>: the same file as <%s>, handled on its line",
                      item.path, Plan.files[Handler(Plan.files, i)].path);
    default:
      break;
  }
  char words[LIST_LINE_SIZE];
  if (FileOutcomeWords(words, item, COPIES_FOLDER)) {
    EmitLine(sink, LIST_LINE_SIZE, "file <%s>: %s", item.path, words);
  }
}

// A saved key: under which spelling when it is not the one of Tembrisk.inf,
// its values, and the keys below it.
void EmitSavedKey(const LineSink& sink, const BackupItem& item) {
  char spelling[LIST_LINE_SIZE] = "";
  if (std::strcmp(item.machineName, item.identifier) != 0) {
    std::snprintf(spelling, sizeof spelling, " as <%s\\%s>", LAYOUTS_KEY, item.machineName);
  }
  char below[64] = "";
  if (item.subkeys > 0) {
    std::snprintf(below, sizeof below, ", and %lu key%s below it", item.subkeys,
                  item.subkeys == 1 ? "" : "s");
  }
  EmitLine(sink, LIST_LINE_SIZE, "key <%s>: saved%s, %lu value%s%s", item.path, spelling,
           item.values, item.values == 1 ? "" : "s", below);
}

void EmitKey(const LineSink& sink, int i) {
  const BackupItem& item = Plan.keys[i];
  switch (item.state) {
    case ITEM_NO_KEY:
      return;
    case ITEM_LEFT_ALONE:
      return EmitLine(sink, LIST_LINE_SIZE,
                      "key <%s\\%s>: not saved, sorvalin.exe does not delete it (%s)", LAYOUTS_KEY,
                      item.identifier, KeyReasonWords(item.keyReason));
    case ITEM_UNSAFE:
      return EmitLine(sink, LIST_LINE_SIZE,
                      "key <%s>: NOT SAVED: its name holds a character keys.reg or restore.cmd "
                      "cannot carry",
                      item.path);
    case ITEM_SAME_AS:
      return EmitLine(sink, LIST_LINE_SIZE, "key <%s>: the same key as <%s>, handled on its line",
                      item.path, Plan.keys[Handler(Plan.keys, i)].path);
    case ITEM_SAVED:
      return EmitSavedKey(sink, item);
    case ITEM_NOT_FOUND:
      return EmitLine(sink, LIST_LINE_SIZE, "key <%s>: not found", item.path);
    case ITEM_TOO_LARGE:
      return EmitLine(sink, LIST_LINE_SIZE, "key <%s>: NOT SAVED: a value too large to read",
                      item.path);
    case ITEM_BAD_VALUE:
      return EmitLine(sink, LIST_LINE_SIZE,
                      "key <%s>: NOT SAVED: a value name holds a control character", item.path);
    case ITEM_NOT_LISTED:
      return EmitLine(
          sink, LIST_LINE_SIZE,
          "key <%s>: NOT SAVED: its parent lists it under no name of the ANSI code page",
          item.path);
    case ITEM_TOO_DEEP:
      return EmitLine(sink, LIST_LINE_SIZE,
                      "key <%s>: NOT SAVED: keys below it go deeper than %d levels", item.path,
                      KEY_TREE_DEPTH);
    case ITEM_DEEP_PATH:
      return EmitLine(sink, LIST_LINE_SIZE,
                      "key <%s>: NOT SAVED: a key below it has a path longer than %u characters",
                      item.path, KEY_TREE_PATH_SIZE - 1);
    case ITEM_UNSAFE_BELOW:
      return EmitLine(
          sink, LIST_LINE_SIZE,
          "key <%s>: NOT SAVED: a key below it has a name keys.reg or restore.cmd cannot "
          "carry",
          item.path);
    case ITEM_CHANGED:
      return EmitLine(sink, LIST_LINE_SIZE,
                      "key <%s>: NOT SAVED: its keys changed while it was read, %d times",
                      item.path, KEY_TREE_READS);
    case ITEM_FAILED:
    // Not a key's state once it is saved: named as a failure, with its code.
    case ITEM_DEVICE:
    case ITEM_TO_SAVE:
    case ITEM_NO_SUCH_NAME:
    case ITEM_NOT_A_FILE:
    case ITEM_TOO_LONG:
      return EmitNotSaved(sink, "key", item);
  }
}

// The list's lines as they were made, each closed by a zero: the head and
// the items' lines up to itemsEnd, then those of the older backups and the
// users' report. Lines that find no room are counted, never cut.
constexpr unsigned LIST_RECORD_SIZE = 1u << 20;
struct ListRecord {
  char text[LIST_RECORD_SIZE];
  unsigned used;
  unsigned itemsEnd;
  unsigned dropped;
};
ListRecord Record;

void Keep(const char* line, void*) {
  size_t size = std::strlen(line) + 1;
  if (Record.dropped > 0 || size > LIST_RECORD_SIZE - Record.used) {
    ++Record.dropped;
    return;
  }
  std::memcpy(Record.text + Record.used, line, size);
  Record.used += static_cast<unsigned>(size);
}

// The recorded lines from offset from up to offset to, in order.
void Replay(unsigned from, unsigned to, void (*emit)(const char* line, void* context),
            void* context) {
  while (from < to) {
    const char* line = Record.text + from;
    emit(line, context);
    from += static_cast<unsigned>(std::strlen(line)) + 1;
  }
}

}  // namespace

bool FileOutcomeWords(char* words, const BackupItem& item, const char* folder) {
  const char* fixed = nullptr;
  switch (item.state) {
    case ITEM_DEVICE:
      fixed = "NOT SAVED: a device name, never opened";
      break;
    case ITEM_UNSAFE:
      fixed = "NOT SAVED: its name holds a character restore.cmd cannot carry";
      break;
    case ITEM_SAVED: {
      int length =
          std::snprintf(words, LIST_LINE_SIZE, "saved as %s\\%s", folder, item.machineName);
      return length >= 0 && length < LIST_LINE_SIZE;
    }
    case ITEM_NOT_FOUND:
      fixed = "not found";
      break;
    case ITEM_NO_SUCH_NAME:
      fixed = "not found: no file can have this name";
      break;
    case ITEM_NOT_A_FILE:
      fixed = "not a file, nothing to save";
      break;
    case ITEM_TOO_LONG:
      fixed = "NOT SAVED: the path of its copy does not fit";
      break;
    case ITEM_FAILED:
    // Not a file's state once it is saved: named as a failure, with its code.
    case ITEM_NO_KEY:
    case ITEM_LEFT_ALONE:
    case ITEM_SAME_AS:
    case ITEM_TO_SAVE:
    case ITEM_TOO_LARGE:
    case ITEM_BAD_VALUE:
    case ITEM_NOT_LISTED:
    case ITEM_TOO_DEEP:
    case ITEM_DEEP_PATH:
    case ITEM_UNSAFE_BELOW:
    case ITEM_CHANGED:
      break;
  }
  if (fixed != nullptr) {
    std::snprintf(words, LIST_LINE_SIZE, "%s", fixed);
    return true;
  }
  char error[ERROR_SHOWN_SIZE];
  ShowError(error, item.error);
  std::snprintf(words, LIST_LINE_SIZE, "NOT SAVED: %s", error);
  return true;
}

void RecordList() {
  Record.used = 0;
  Record.dropped = 0;
  Keep(LIST_HEAD, nullptr);
  LineSink sink = {Keep, nullptr};
  for (int i = 0; i < KeyboardFileTable.count; ++i) EmitFile(sink, i);
  for (int i = 0; i < KeyboardFileTable.count; ++i) EmitKey(sink, i);
  Record.itemsEnd = Record.used;
  ForEachOlderBackupLine(Keep, nullptr);
  ForEachCheckLine(Keep, nullptr);
  ForEachUserLine(Keep, nullptr);
}

void ForEachListLine(void (*emit)(const char* line, void* context), void* context) {
  Replay(0, Record.itemsEnd, emit, context);
  ForEachOutcomeLine(false, emit, context);
  if (!AllSaved() || AnyFileNotWritten()) emit(NOT_ALL_SAVED, context);
  Replay(Record.itemsEnd, Record.used, emit, context);
  if (Record.dropped > 0) {
    LineSink sink = {emit, context};
    EmitLine(sink, LIST_LINE_SIZE, "and %u more lines of the list, too many to keep",
             Record.dropped);
  }
}
