#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "program_state.h"
#include "run/run.h"

namespace {

// Text 1 of the program's strings, expected both as the console title and as the caption of the
// boxes. At 52 characters it fits the title buffer uncut.
const std::string kTitle = "Sorvalin: Windows NT Keyboard .DLL file Un-Installer";
const std::string kBanner =
    "Sorvalin: Windows NT Meridale Keyboard Uninstall 1.0\n"
    "This program removes the Meridale keyboard layout files and their registry keys.\n";
const std::string kLayouts = "System\\CurrentControlSet\\control\\keyboard layouts\\";
const std::string kSystem = "C:\\WINDOWS\\system32\\";

// Builds the record of one message box as the machine logs it, with the style in lower-case hex:
// 0x40021 ends the entry with "|0x40021)".
std::string Box(const std::string& caption, const std::string& text, unsigned style) {
  char styleText[16];
  std::snprintf(styleText, sizeof styleText, "0x%x", style);
  return "ShowMessageBox(" + caption + "|" + text + "|" + styleText + ")";
}

// Built from kTitle during static initialization, which follows the order of definition within a
// file, so it must stay below kTitle and above kStart.
const std::string kConfirmBox =
    Box(kTitle, "Starting removal of keyboard layout files.\nClick on OK to continue", 0x40021);
const std::string kCompleteBox = Box(kTitle, "Sorvalin Complete", 0x40040);

// The steps every run takes up to the confirmation, in order.
const std::vector<std::string> kStart = {
    "SaveConsoleTitle",
    "SetConsoleTitleText()",
    "GetProgramModule",
    "SetConsoleTitleText(" + kTitle + ")",
    "PrintOutput(" + kBanner + ")",
    "GetProgramFileName",
    kConfirmBox,
};

// Takes the first list by value, so the shared kStart is copied and not extended.
std::vector<std::string> Join(std::vector<std::string> first,
                              const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

class RunTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    InstallSetupFile({{"kbda.dll", "00000409,Swiss"}, {"kbdb.dll", ""}, {"kbdc.dll", "0000040c"}});
    AddFiles({kSystem + "kbda.dll", kSystem + "kbdb.dll"});
    AddKey(kLayouts + "00000409");
    AddKey(kLayouts + "0000040c");
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> boxes;
    for (const auto& call : machine().CallsOf("ShowMessageBox")) boxes.push_back(call.Text());
    return boxes;
  }
  // The titles the run set, in order.
  std::vector<std::string> Titles() const {
    std::vector<std::string> titles;
    for (const auto& call : machine().CallsOf("SetConsoleTitleText")) {
      titles.push_back(call.arguments.at(0));
    }
    return titles;
  }
  // The calls of the run without the loading and converting of texts, which
  // the messages tests pin.
  std::vector<std::string> Steps() const {
    std::vector<std::string> steps;
    for (const test_double::Call& call : machine().calls) {
      if (call.service != "LoadText" && call.service != "ConvertToOem") {
        steps.push_back(call.Text());
      }
    }
    return steps;
  }
};

TEST_F(RunTest, ACompleteRunTakesEveryStepInOrder) {
  AddFiles({kSystem + "kbdother.dll"});
  EXPECT_EQ(STATUS_DONE, PerformUninstall());
  const std::string setupFile = std::string(",") + kSetupFile + ")";
  EXPECT_EQ(Join(kStart,
                 {
                     "PrintOutput(Getting filenames from Tembrisk.inf\n)",
                     "ReadProfileString(files,*" + setupFile,
                     "PrintOutput(\n)",
                     "PrintOutput(Deleting files\n)",
                     "GetSystemDirectoryPath(245)",
                     "RemoveFile(" + kSystem + "kbda.dll)",
                     "PrintOutput(.)",
                     "RemoveFile(" + kSystem + "kbdb.dll)",
                     "PrintOutput(.)",
                     "RemoveFile(" + kSystem + "kbdc.dll)",
                     "PrintOutput(Could not delete <" + kSystem + "kbdc.dll>\n)",
                     "PrintOutput(.)",
                     "PrintOutput(\n)",
                     "PrintOutput(Deleting registry entries for keyboard layouts\n)",
                     "ReadProfileString(files,kbda.dll" + setupFile,
                     "DeleteMachineKey(" + kLayouts + "00000409)",
                     "PrintOutput(.)",
                     "ReadProfileString(files,kbdb.dll" + setupFile,
                     "ReadProfileString(files,kbdc.dll" + setupFile,
                     "DeleteMachineKey(" + kLayouts + "0000040c)",
                     "PrintOutput(.)",
                     kCompleteBox,
                     "RestoreConsoleTitle(Command Prompt)",
                     "PrintOutput(\n)",
                 }),
            Steps());
  EXPECT_EQ(std::set<std::string>{kSystem + "kbdother.dll"}, machine().Paths(false));
  EXPECT_EQ(0u, machine().keys.size());
}

TEST_F(RunTest, CancelEndsTheRunBeforeTheSetupFileIsOpened) {
  machine().boxAnswers = {os::kIdCancel};
  EXPECT_EQ(STATUS_DONE, PerformUninstall());
  EXPECT_EQ(Join(kStart,
                 {
                     Box(kTitle, "User cancelled Sorvalin", 0x40040),
                     "RestoreConsoleTitle(Command Prompt)",
                     "PrintOutput(\n)",
                 }),
            Steps());
  EXPECT_EQ(2u, machine().Paths(false).size());
  EXPECT_EQ(2u, machine().keys.size());
}

TEST_F(RunTest, NoFileNamesEndsWithStatusOne) {
  machine().profiles.clear();
  EXPECT_EQ(STATUS_NO_FILE_NAMES, PerformUninstall());
  // The console title is restored on this path too, after the error box.
  EXPECT_EQ(Join(kStart,
                 {
                     "PrintOutput(Getting filenames from Tembrisk.inf\n)",
                     std::string("ReadProfileString(files,*,") + kSetupFile + ")",
                     Box(kTitle, "Can't get Keyboard file names from Tembrisk.inf", 0x40030),
                     "RestoreConsoleTitle(Command Prompt)",
                     "PrintOutput(\n)",
                 }),
            Steps());
}

TEST_F(RunTest, TheModuleIsTakenBeforeAnyTextIsLoaded) {
  PerformUninstall();
  // Steps() leaves LoadText out, so the exact call lists cannot show this order.
  EXPECT_LT(machine().FirstCall("GetProgramModule"), machine().FirstCall("LoadText"));
}

// The run title's buffer holds 80 characters: 79 of a longer text.
TEST_F(RunTest, TheRunTitleIsCutTo79Characters) {
  machine().strings[1] = std::string(120, 't');
  PerformUninstall();
  EXPECT_EQ((std::vector<std::string>{"", std::string(79, 't')}), Titles());
}

TEST_F(RunTest, AnyAnswerButCancelGoesOn) {
  for (int answer : {os::kIdOk, 0, -1, 7}) {
    SetUp();
    machine().boxAnswers = {answer};
    EXPECT_EQ(STATUS_DONE, PerformUninstall());
    EXPECT_EQ(0u, machine().Paths(false).size()) << answer;
    EXPECT_LT(machine().FirstCall("ShowMessageBox"), machine().FirstCall("ReadProfileString"));
  }
}

TEST_F(RunTest, AnUnreadableTitleIsRestoredAsEmpty) {
  test_double::Fail(test_double::Service::kSaveConsoleTitle, os::kErrorInvalidHandle);
  PerformUninstall();
  ASSERT_EQ(1u, machine().CallsOf("RestoreConsoleTitle").size());
  EXPECT_EQ(std::vector<std::string>{""}, machine().CallsOf("RestoreConsoleTitle")[0].arguments);
}

TEST_F(RunTest, ALongTitleIsSavedAndRestoredWithinItsBuffer) {
  machine().consoleTitle = std::string(150, 'w');
  PerformUninstall();
  // Of 150 characters 99 come back: a title longer than that is not restored in full.
  EXPECT_EQ(std::string(99, 'w'), machine().consoleTitle);
}

TEST_F(RunTest, AMissingTitleTextHasTwoFallbacks) {
  machine().strings.erase(1);
  PerformUninstall();
  EXPECT_EQ((std::vector<std::string>{"", "Message 0x1"}), Titles());
  EXPECT_EQ((std::vector<std::string>{
                Box("Install",
                    "Starting removal of keyboard layout files.\nClick on OK to continue", 0x40021),
                Box("Install", "Sorvalin Complete", 0x40040)}),
            Boxes());
}

TEST_F(RunTest, FailuresDoNotChangeTheStatus) {
  machine().files.clear();
  machine().keys.clear();
  EXPECT_EQ(STATUS_DONE, PerformUninstall());
  EXPECT_EQ(3u, machine().CallsOf("RemoveFile").size());
  EXPECT_EQ(2u, machine().CallsOf("DeleteMachineKey").size());
}

TEST_F(RunTest, NoValuesLeaveAnEmptyLineAfterTheLastHeading) {
  InstallSetupFile({{"kbda.dll", ""}});
  PerformUninstall();
  // The first line end belongs to the heading. The second is the one printed at the end of the
  // run, with no dots before it because no key was deleted.
  const std::string tail = "Deleting registry entries for keyboard layouts\n\n";
  // Keeps the unsigned subtraction below from wrapping when the output is too short.
  ASSERT_GE(machine().output.size(), tail.size());
  EXPECT_EQ(tail, machine().output.substr(machine().output.size() - tail.size()));
}

TEST(RunUninstallTest, EndsTheProcessThroughExitWithTheStatus) {
  ResetProgramState();
  // EXPECT_EXIT runs the statement in a process of its own, so the exit does not end the test
  // program. After the reset there is no setup file, hence this status; the empty pattern accepts
  // whatever is written to stderr.
  EXPECT_EXIT(RunUninstall(), ::testing::ExitedWithCode(STATUS_NO_FILE_NAMES), "");
  ResetProgramState();
  InstallSetupFile({{"kbda.dll", ""}});
  EXPECT_EXIT(RunUninstall(), ::testing::ExitedWithCode(STATUS_DONE), "");
}

}  // namespace
