// Whole or absent: keys.reg and restore.cmd take their own names only when
// every copy and every file of the backup was written and flushed, keys.reg
// first and restore.cmd last; list.txt says what came of each.
#include <cstdio>

#include "backup/backup.h"
#include "backup/shown_text.h"
#include "backup/text.h"
#include "backup/writer.h"
#include "platform/backup_platform.h"

// Indexed by KEYS_FILE, RESTORE_FILE and LIST_FILE, so the order of the rows must match those
// constants.
BackupFileResult BackupFiles[BACKUP_FILE_COUNT] = {
    {"keys.reg", true, FILE_WRITTEN, 0},
    {"restore.cmd", true, FILE_WRITTEN, 0},
    {"list.txt", false, FILE_WRITTEN, 0},
};

namespace {

// Shared by WriteListFile, WriteListLine and FinishListFile, and open from the first to the last
// of them, with the renames in between.
FileWriter ListWriter;

// A file that already has a failure keeps it, and list.txt is passed over because its incomplete
// flag is false. A second call changes nothing, as no such file is FILE_WRITTEN any more.
void LeaveIncomplete(int outcome) {
  for (BackupFileResult& file : BackupFiles) {
    if (file.incomplete && file.outcome == FILE_WRITTEN) file.outcome = outcome;
  }
}

// name.incomplete renamed to name: false, with its outcome, on failure.
bool GiveName(BackupFileResult* file) {
  char from[FILE_PATH_SIZE], to[FILE_PATH_SIZE], incomplete[FILE_PATH_SIZE];
  int length = std::snprintf(incomplete, sizeof incomplete, "%s.incomplete", file->name);
  // This error stands if either path does not fit, in which case no rename is tried.
  file->error = os::kErrorFilenameExcedRange;
  if (length >= 0 && length < FILE_PATH_SIZE && FormatInFolder(from, incomplete) &&
      FormatInFolder(to, file->name)) {
    file->error = os::RenameNew(from, to);
  }
  if (file->error == os::kErrorSuccess) return true;
  file->outcome = FILE_NOT_RENAMED;
  return false;
}

void EmitOutcome(const BackupFileResult& file, void (*emit)(const char*, void*), void* context) {
  LineSink sink = {emit, context};
  const char* name = file.name;
  char error[ERROR_SHOWN_SIZE];
  ShowError(error, file.error);
  switch (file.outcome) {
    case FILE_WRITTEN:
      return;
    case FILE_NOT_WRITTEN:
      // For list.txt, which has no incomplete name, the sentence ends "while writing it".
      return EmitLine(sink, LIST_LINE_SIZE,
                      "backup file <%s\\%s>: NOT SAVED: %s while writing %s%s", BackupFolder, name,
                      error, file.incomplete ? name : "it", file.incomplete ? ".incomplete" : "");
    case FILE_LEFT_INCOMPLETE:
      return EmitLine(sink, LIST_LINE_SIZE,
                      "backup file <%s\\%s>: NOT SAVED: left as %s.incomplete, since not "
                      "everything could be copied or written",
                      BackupFolder, name, name);
    case FILE_NOT_RENAMED:
      return EmitLine(sink, LIST_LINE_SIZE,
                      "backup file <%s\\%s>: NOT SAVED: %s while renaming %s.incomplete to it",
                      BackupFolder, name, error, name);
    case FILE_LEFT_AFTER_RENAME:
      return EmitLine(sink, LIST_LINE_SIZE,
                      "backup file <%s\\%s>: NOT SAVED: left as %s.incomplete, since "
                      "keys.reg could not be renamed",
                      BackupFolder, name, name);
  }
}

// Each line ends in CR LF. A failed write is not noticed here but through FlushWriter or
// CloseWriter.
void WriteListLine(const char* line, void*) {
  WriteAnsi(&ListWriter, line);
  WriteAnsi(&ListWriter, "\r\n");
}

}  // namespace

bool AllWritten() {
  for (const BackupFileResult& file : BackupFiles) {
    if (file.outcome != FILE_WRITTEN) return false;
  }
  return true;
}

void ForEachOutcomeLine(bool renames, void (*emit)(const char* line, void* context),
                        void* context) {
  for (const BackupFileResult& file : BackupFiles) {
    // The two late outcomes can arise only in GiveFinalNames, after the list lines are written;
    // renames chooses between them and the earlier ones.
    bool late = file.outcome == FILE_NOT_RENAMED || file.outcome == FILE_LEFT_AFTER_RENAME;
    if (late == renames) EmitOutcome(file, emit, context);
  }
}

bool WriteListFile(bool written) {
  // This comes before the lines are made, so that the outcomes they may draw on are already
  // settled.
  if (!written) LeaveIncomplete(FILE_LEFT_INCOMPLETE);
  BackupFileResult& list = BackupFiles[LIST_FILE];
  char path[FILE_PATH_SIZE];
  list.outcome = FILE_NOT_WRITTEN;
  list.error = os::kErrorFilenameExcedRange;
  if (!FormatInFolder(path, list.name)) return false;
  if (!OpenWriter(&ListWriter, path)) {
    list.error = ListWriter.error;
    return false;
  }
  list.outcome = FILE_WRITTEN;
  list.error = os::kErrorSuccess;
  ForEachListLine(WriteListLine, nullptr);
  // The flush gives the result of the list before the renames, while the writer stays open for the
  // lines FinishListFile adds.
  list.error = FlushWriter(&ListWriter);
  if (list.error != os::kErrorSuccess) list.outcome = FILE_NOT_WRITTEN;
  return list.error == os::kErrorSuccess;
}

bool GiveFinalNames(bool written) {
  // Marking again here covers a list file that failed after keys.reg and restore.cmd were written:
  // WriteListFile was then called with true and left them as FILE_WRITTEN.
  if (!written) {
    LeaveIncomplete(FILE_LEFT_INCOMPLETE);
    return false;
  }
  // keys.reg goes first, and a failure stops before restore.cmd, which is then marked as left
  // behind by the earlier rename.
  if (!GiveName(&BackupFiles[KEYS_FILE])) {
    LeaveIncomplete(FILE_LEFT_AFTER_RENAME);
    return false;
  }
  return GiveName(&BackupFiles[RESTORE_FILE]);
}

bool FinishListFile() {
  BackupFileResult& list = BackupFiles[LIST_FILE];
  if (ListWriter.file == nullptr) return false;
  // The rename lines must go in before the writer is closed, as this is the last writing to
  // list.txt.
  ForEachOutcomeLine(true, WriteListLine, nullptr);
  long error = CloseWriter(&ListWriter);
  // Only a list that was whole until now takes the error of closing; an earlier one keeps its own
  // code.
  if (error != os::kErrorSuccess && list.outcome == FILE_WRITTEN) {
    list.outcome = FILE_NOT_WRITTEN;
    list.error = error;
  }
  return list.outcome == FILE_WRITTEN;
}
