// Every line of sorvalin-backup that gives a result code gives the system's
// words for it too, on one line, in the ANSI code page; a code the system
// has no words for is given as its number alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/backup.h"
#include "backup/backup_files.h"
#include "backup/names.h"
#include "backup/older.h"
#include "backup/plan.h"
#include "backup_state.h"
#include "platform/double/machine.h"

namespace {

// Makes backup steps fail with chosen error codes and checks the wording of the lines that report
// them. Each case resets the state, fills in the system's error texts, puts files and keys on the
// test double's machine and sets a fault there. PerformBackup then runs into that fault, and the
// expected line is looked for in the output the machine collected. The first test varies the code
// on one failing copy; the second varies the step that fails.
const std::string kSystem = "C:\\WINDOWS\\system32\\";

// Texts as FormatMessageW gives them: each ends with its line end, and one
// runs over two lines.
void SetErrorTexts() {
  // Keyed by error code. 0x20000001 gets no entry, so that one case meets a code without words.
  auto& texts = test_double::machine().errorTexts;
  texts[2] = u"The system cannot find the file specified.\r\n";
  texts[3] = u"The system cannot find the path specified.\r\n";
  texts[5] = u"Access is denied.\r\n";
  texts[32] =
      u"The process cannot access the file because it is being used by another process.\r\n";
  texts[112] = u"There is not enough space on the disk.\r\n";
  // The break inside becomes one space, and the space and line end after "error." are dropped, as
  // the 1117 case expects.
  texts[1117] = u"The request could not be performed\r\nbecause of an I/O device error. \r\n";
  // Code page 1252 has no U+0101, so the case expects it spelled out as <U+0101>, while U+00E9
  // becomes the single byte E9.
  texts[1314] = u"Zugriff verweigert: \u0101 \u00e9\r\n";
}

class ErrorTextTest : public ::testing::Test {
 protected:
  // gtest runs this once per test, so the loops below call it again for each case.
  void SetUp() override {
    ResetBackupState();
    SetErrorTexts();
  }
  std::string Output() const { return test_double::machine().output; }
};

// A copy that fails with each code: its line's words.
TEST_F(ErrorTextTest, ANotSavedLineGivesTheSystemsWords) {
  const struct {
    long code;
    // Holds the number as well as the words. 0x20000001 is 536870913 in decimal, with no brackets
    // after it.
    std::string words;
  } cases[] = {
      {2, "error 2 (The system cannot find the file specified.)"},
      {3, "error 3 (The system cannot find the path specified.)"},
      {5, "error 5 (Access is denied.)"},
      {32,
       "error 32 (The process cannot access the file because it is being used by another "
       "process.)"},
      {112, "error 112 (There is not enough space on the disk.)"},
      {1117, "error 1117 (The request could not be performed because of an I/O device error.)"},
      {1314, "error 1314 (Zugriff verweigert: <U+0101> \xe9)"},
      {0x20000001, "error 536870913"},
  };
  for (const auto& c : cases) {
    SetUp();
    // The empty value names no layout, which leaves the DLL as the entry's one item to save.
    WriteSetupFile({{"kbda.dll", ""}});
    test_double::machine().files[kSystem + "kbda.dll"].content = "MZ";
    test_double::Fail(test_double::Service::kCopyFileNew, kSystem + "kbda.dll", c.code);
    EXPECT_EQ(BACKUP_NOT_ALL_SAVED, PerformBackup()) << c.code;
    // The line end right after the words matters: an empty "()" or a leftover line break from the
    // system's text would fail the search.
    EXPECT_NE(std::string::npos,
              Output().find("file <" + kSystem + "kbda.dll>: NOT SAVED: " + c.words + "\n"))
        << c.code << "\n"
        << Output();
  }
}

// Each kind of line that gives a code: a key, a file of the backup written
// or renamed, the search for older backups, the new folder.
TEST_F(ErrorTextTest, EveryLineWithACodeGivesItsWords) {
  const std::string layouts = "System\\CurrentControlSet\\control\\keyboard layouts\\";
  const std::string f = kFolder + "\\";
  const struct {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so the first case spells out
    // its key path instead of using layouts.
    void (*fault)();
    // Faults on keys.reg and restore.cmd hit the .incomplete name, yet the line leads with the
    // final name.
    std::string line;
  } cases[] = {
      {"a key",
       [] {
         const std::string key = "System\\CurrentControlSet\\control\\keyboard layouts\\d0010409";
         test_double::machine().keys[test_double::WideOf(key)];
         test_double::Fail(test_double::Service::kOpenKey, key, os::kErrorAccessDenied);
       },
       "key <" + layouts + "d0010409>: NOT SAVED: error 5 (Access is denied.)"},
      {"keys.reg",
       [] {
         test_double::Fail(test_double::Service::kCreateNewFile, kFolder + "\\keys.reg.incomplete",
                           os::kErrorDiskFull);
       },
       "backup file <" + f +
           "keys.reg>: NOT SAVED: error 112 (There is not enough space on the disk.) while "
           "writing keys.reg.incomplete"},
      {"a rename",
       [] {
         test_double::Fail(test_double::Service::kRenameNew, kFolder + "\\restore.cmd.incomplete",
                           os::kErrorSharingViolation);
       },
       "backup file <" + f +
           "restore.cmd>: NOT SAVED: error 32 (The process cannot access the file because it is "
           "being used by another process.) while renaming restore.cmd.incomplete to it"},
      {"older backups",
       [] { test_double::Fail(test_double::Service::kForEachFolder, os::kErrorPathNotFound); },
       "Could not look for older backups beside sorvalin-backup.exe (error 3 (The system cannot "
       "find the path specified.)): keep every sorvalin-backup-* folder made before sorvalin.exe "
       "ran."},
      {"the folder",
       [] {
         test_double::Fail(test_double::Service::kMakePrivateFolder, kFolder,
                           os::kErrorAccessDenied);
       },
       "Could not make a new folder beside sorvalin-backup.exe (error 5 (Access is denied.)): "
       "nothing was saved"},
  };
  for (const auto& c : cases) {
    SetUp();
    WriteSetupFile({{"kbda.dll", "d0010409, A"}});
    test_double::machine().files[kSystem + "kbda.dll"].content = "MZ";
    // The first case asks for this same key again, which changes nothing.
    test_double::machine().keys[test_double::WideOf(layouts + "d0010409")];
    // Set after the reset and before the backup that has to meet it.
    c.fault();
    // The status is not checked here, only the line.
    PerformBackup();
    EXPECT_NE(std::string::npos, Output().find(c.line + "\n")) << c.what << "\n" << Output();
  }
}

}  // namespace
