// The uninstall run from banner to last box (run/run.h); the removal passes
// are in run/remove.cpp.
#include "run/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "messages/messages.h"
#include "platform/platform.h"
#include "setup_file/setup_file.h"

namespace {

constexpr unsigned SAVED_TITLE_SIZE = 100;
constexpr int RUN_TITLE_SIZE = 80;

// Sets the saved title back and writes the final line break.
int EndRun(const char* savedTitle, int status) {
  os::RestoreConsoleTitle(savedTitle);
  os::PrintOutput("\n");
  return status;
}

}  // namespace

void RunUninstall() { std::exit(PerformUninstall()); }

int PerformUninstall() {
  char savedTitle[SAVED_TITLE_SIZE];
  if (os::SaveConsoleTitle(savedTitle, sizeof savedTitle) == 0) savedTitle[0] = '\0';
  // Closes a title that filled the buffer, so EndRun gets a terminated string.
  savedTitle[sizeof savedTitle - 1] = '\0';
  os::SetConsoleTitleText("");
  ProgramInstance = os::GetProgramModule();

  char runTitle[RUN_TITLE_SIZE];
  LoadConsoleText(IDS_TITLE, runTitle, sizeof runTitle);
  os::SetConsoleTitleText(runTitle);
  PrintMessageLine(IDS_BANNER);
  LocateProgramDirectory();

  if (ShowPrompt(IDS_CONFIRM, os::kMbOkCancel | os::kMbIconQuestion) == os::kIdCancel) {
    ShowPrompt(IDS_CANCELLED, os::kMbIconInformation);
    // Nothing has been deleted yet, so cancelling counts as a normal end.
    return EndRun(savedTitle, STATUS_DONE);
  }
  PrintMessageLine(IDS_READING_SETUP);
  if (!ReadKeyboardFileTable()) {
    ShowPrompt(IDS_NO_FILE_NAMES, os::kMbIconExclamation);
    return EndRun(savedTitle, STATUS_NO_FILE_NAMES);
  }
  os::PrintOutput("\n");
  PrintMessageLine(IDS_DELETING_FILES);
  RemoveKeyboardFiles();
  os::PrintOutput("\n");
  PrintMessageLine(IDS_DELETING_KEYS);
  RemoveLayoutKeys();
  ShowPrompt(IDS_COMPLETE, os::kMbIconInformation);
  return EndRun(savedTitle, STATUS_DONE);
}
