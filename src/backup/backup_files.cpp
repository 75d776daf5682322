// The files of the backup (backup/backup_files.h), whole or absent: its
// folder, each file made as *.incomplete; keys.reg and restore.cmd take their
// own names only when every copy and every file of the backup was written
// and flushed, keys.reg first and restore.cmd last; list.txt says what came
// of each.
#include "backup/backup_files.h"

#include <cstdio>

#include "backup/list.h"
#include "backup/shown_text.h"
#include "backup/text.h"
#include "backup/writer.h"
#include "platform/backup_platform.h"

// Empty until MakeBackupFolder fills it; FormatInFolder builds each path from it, so no file can
// be begun before that.
char BackupFolder[FILE_PATH_SIZE];
BackupFileResult BackupFiles[BACKUP_FILE_COUNT] = {
    {"keys.reg", true, FILE_WRITTEN, os::kErrorSuccess},
    {"restore.cmd", true, FILE_WRITTEN, os::kErrorSuccess},
    {"list.txt", false, FILE_WRITTEN, os::kErrorSuccess},
};

namespace {

constexpr int MAX_FOLDER_TRIES = 99;

// Opened by WriteListFile and closed by FinishListFile; it stays open across GiveFinalNames so
// that failed renames can still be written to the list.
FileWriter ListWriter;

// Only files still marked FILE_WRITTEN change, so a file that failed by itself keeps its own
// outcome and error. After keys.reg fails to be renamed, for example, it stays FILE_NOT_RENAMED
// and only restore.cmd is marked.
void LeaveIncomplete(BackupFileOutcome outcome) {
  for (BackupFileResult& file : BackupFiles) {
    if (file.incomplete && file.outcome == FILE_WRITTEN) file.outcome = outcome;
  }
}

// name.incomplete renamed to name: false, with its outcome, on failure.
bool GiveName(BackupFileResult* file) {
  char from[FILE_PATH_SIZE], to[FILE_PATH_SIZE], incomplete[FILE_PATH_SIZE];
  int length = std::snprintf(incomplete, sizeof incomplete, "%s.incomplete", file->name);
  // Set beforehand, so a path that does not fit falls through to the failure below; otherwise the
  // result of the rename replaces it.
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
      // The last two arguments end the sentence with "keys.reg.incomplete" for a file written that
      // way, and with "it" for list.txt.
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

// No write error is looked at here: it shows up in the result of FlushWriter or CloseWriter.
void WriteListLine(const char* line, void*) {
  WriteAnsi(&ListWriter, line);
  WriteAnsi(&ListWriter, "\r\n");
}

}  // namespace

bool FormatInFolder(char* path, const char* name) {
  // snprintf returns the length the whole path needs, without the terminator, so a length equal to
  // FILE_PATH_SIZE is already one too many.
  int length = std::snprintf(path, FILE_PATH_SIZE, "%s\\%s", BackupFolder, name);
  return length >= 0 && length < FILE_PATH_SIZE;
}

bool MakeBackupFolder(long* error) {
  os::LocalTime now;
  // The time is read once, so the tries below differ only in their suffix.
  os::GetLocalTimeNow(&now);
  *error = os::kErrorAlreadyExists;
  // The error starts as "already exists" to enter the loop, and only that result leads to another
  // try: the plain name first, then "-2" up to "-99". Success or any other error ends it.
  for (int n = 1; n <= MAX_FOLDER_TRIES && *error == os::kErrorAlreadyExists; ++n) {
    char suffix[8] = "";
    if (n > 1) std::snprintf(suffix, sizeof suffix, "-%d", n);
    // Nothing is put between ProgramDirectory and the name, so the directory must end with its own
    // separator. The numbers are padded with zeros: 9 hours, 5 minutes and 2 seconds give 090502.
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
  // Every outcome starts afresh with the new folder; only the name and the incomplete flag are
  // carried over.
  for (BackupFileResult& file : BackupFiles)
    file = {file.name, file.incomplete, FILE_WRITTEN, os::kErrorSuccess};
  return MakeBackupSubfolder(COPIES_FOLDER, error);
}

bool MakeBackupSubfolder(const char* name, long* error) {
  char path[FILE_PATH_SIZE];
  if (!FormatInFolder(path, name)) {
    *error = os::kErrorFilenameExcedRange;
    return false;
  }
  *error = os::MakePrivateFolder(path);
  return *error == os::kErrorSuccess;
}

bool EndBackupFile(int file, FileWriter* writer) {
  long error = CloseWriter(writer);
  // On success the outcome stays as BeginBackupFile set it, FILE_WRITTEN.
  if (error == os::kErrorSuccess) return true;
  BackupFiles[file].outcome = FILE_NOT_WRITTEN;
  BackupFiles[file].error = error;
  return false;
}

bool BeginBackupFile(int file, FileWriter* writer) {
  char name[FILE_PATH_SIZE];
  char path[FILE_PATH_SIZE];
  int length = std::snprintf(name, sizeof name, "%s.incomplete", BackupFiles[file].name);
  // Failure is assumed until the file is open, so the early return for a name that does not fit
  // needs no marking of its own.
  BackupFiles[file].outcome = FILE_NOT_WRITTEN;
  BackupFiles[file].error = os::kErrorFilenameExcedRange;
  if (length < 0 || length >= FILE_PATH_SIZE || !FormatInFolder(path, name)) return false;
  if (!OpenWriter(writer, path)) {
    BackupFiles[file].error = writer->error;
    return false;
  }
  BackupFiles[file].outcome = FILE_WRITTEN;
  BackupFiles[file].error = os::kErrorSuccess;
  return true;
}

bool AnyFileNotWritten() {
  for (const BackupFileResult& file : BackupFiles) {
    if (file.outcome == FILE_NOT_WRITTEN || file.outcome == FILE_LEFT_INCOMPLETE) return true;
  }
  return false;
}

bool AllWritten() {
  for (const BackupFileResult& file : BackupFiles) {
    if (file.outcome != FILE_WRITTEN) return false;
  }
  return true;
}

void ForEachOutcomeLine(bool renames, void (*emit)(const char* line, void* context),
                        void* context) {
  for (const BackupFileResult& file : BackupFiles) {
    // A file that is FILE_WRITTEN is not late, so it is passed on when renames is false, and
    // EmitOutcome then gives no line for it.
    bool late = file.outcome == FILE_NOT_RENAMED || file.outcome == FILE_LEFT_AFTER_RENAME;
    if (late == renames) EmitOutcome(file, emit, context);
  }
}

bool WriteListFile(bool written) {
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
  // Set before the lines are made, so a line drawn from BackupFiles meanwhile does not find
  // list.txt marked as failed.
  list.outcome = FILE_WRITTEN;
  list.error = os::kErrorSuccess;
  ForEachListLine(WriteListLine, nullptr);
  // Flushed but not closed: a write error must be known before the renames, since the caller gives
  // keys.reg its final name only if the list was written too.
  list.error = FlushWriter(&ListWriter);
  if (list.error != os::kErrorSuccess) list.outcome = FILE_NOT_WRITTEN;
  return list.error == os::kErrorSuccess;
}

bool GiveFinalNames(bool written) {
  if (!written) {
    LeaveIncomplete(FILE_LEFT_INCOMPLETE);
    return false;
  }
  // restore.cmd is not tried once keys.reg has failed, so it cannot take its final name here
  // without keys.reg. If only restore.cmd fails, keys.reg keeps its new name.
  if (!GiveName(&BackupFiles[KEYS_FILE])) {
    LeaveIncomplete(FILE_LEFT_AFTER_RENAME);
    return false;
  }
  return GiveName(&BackupFiles[RESTORE_FILE]);
}

bool FinishListFile() {
  BackupFileResult& list = BackupFiles[LIST_FILE];
  // With no open file there is nothing to add or close, and the outcome WriteListFile recorded
  // stands.
  if (ListWriter.file == nullptr) return false;
  ForEachOutcomeLine(true, WriteListLine, nullptr);
  long error = CloseWriter(&ListWriter);
  // An error from the earlier flush is kept, not replaced by one from closing. The return value
  // rests on the outcome, so that earlier failure gives false even if closing succeeds.
  if (error != os::kErrorSuccess && list.outcome == FILE_WRITTEN) {
    list.outcome = FILE_NOT_WRITTEN;
    list.error = error;
  }
  return list.outcome == FILE_WRITTEN;
}
