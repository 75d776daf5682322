// The run of sorvalin-backup: the plan, the look-up, the folder, the saves
// and the files of the backup, in order, then the list on the console and
// the status.
#include "backup/backup.h"

#include <cstdio>

#include "backup/backup_files.h"
#include "backup/checks_before_run.h"
#include "backup/list.h"
#include "backup/older.h"
#include "backup/plan.h"
#include "backup/save.h"
#include "backup/shown_text.h"
#include "backup/users.h"
#include "platform/platform.h"

namespace {

const char NOTHING_FOUND[] =
    "Nothing that sorvalin.exe would delete is on this machine: no backup was made.";
const char STATUS_SAVED[] = "Status 0: everything found was saved.";
const char STATUS_NOT_ALL_SAVED[] = "Status 2: something found could not be saved.";
const char STATUS_SAVED_WITH_WARNINGS[] =
    "Status 4: everything found was saved, and WARNING lines above name something to check "
    "before sorvalin.exe runs.";

void PrintLine(const char* line, void*) { os::PrintOutput("%s\n", line); }

}  // namespace

int PerformBackup() {
  LocateProgramDirectory();
  // A failed read returns before MakeBackupFolder is reached, so it leaves no folder behind.
  if (!ReadKeyboardFileTable()) {
    os::PrintOutput("Can't get Keyboard file names from Tembrisk.inf: nothing was saved\n");
    return BACKUP_NO_FILE_NAMES;
  }
  PlanBackup();
  FindOlderBackups();
  // AllSaved must hold too: when FindItems finds nothing but something counts as not saved, the
  // run goes on and makes a folder and a list.
  if (!FindItems() && AllSaved()) {
    ForEachOlderBackupLine(PrintLine, nullptr);
    ForEachCheckLine(PrintLine, nullptr);
    ForEachUserLine(PrintLine, nullptr);
    os::PrintOutput("%s\n", NOTHING_FOUND);
    return BACKUP_NOTHING_FOUND;
  }
  long error = os::kErrorSuccess;
  if (!MakeBackupFolder(&error)) {
    ForEachOlderBackupLine(PrintLine, nullptr);
    char shown[ERROR_SHOWN_SIZE];
    ShowError(shown, error);
    os::PrintOutput(
        "Could not make a new folder beside sorvalin-backup.exe (%s): "
        "nothing was saved\n",
        shown);
    return BACKUP_NOT_ALL_SAVED;
  }
  bool written = SaveFiles();
  // The call stands left of &&, so it runs even after a failed step; the other way round, one
  // failed file copy would skip the keys.
  written = SaveKeys() && written;
  written = WriteRestoreFile() && written;
  RecordList();
  // The argument is the result of the steps so far, from which the list learns whether keys.reg
  // and restore.cmd stay incomplete.
  written = WriteListFile(written) && written;
  written = GiveFinalNames(written) && written;
  // This runs even when a rename failed, since it adds that failure to list.txt and closes the
  // writer that WriteListFile left open.
  written = FinishListFile() && written;
  ForEachListLine(PrintLine, nullptr);
  ForEachOutcomeLine(true, PrintLine, nullptr);
  if (written) os::PrintOutput("Saved in %s\n", BackupFolder);
  if (!written || !AllSaved()) {
    os::PrintOutput("%s\n", STATUS_NOT_ALL_SAVED);
    return BACKUP_NOT_ALL_SAVED;
  }
  // Warnings count only once everything is saved: a run with both a failure and a warning has
  // already returned status 2, not 4.
  bool warned = CheckWarningCount() > 0;
  os::PrintOutput("%s\n", warned ? STATUS_SAVED_WITH_WARNINGS : STATUS_SAVED);
  return warned ? BACKUP_SAVED_WITH_WARNINGS : BACKUP_SAVED;
}
