#include <gtest/gtest.h>

#include <string>

#include "program_state.h"
#include "run/run.h"

namespace {

const char kTitle[] = "Sorvalin: Windows NT Keyboard .DLL file Un-Installer";
const std::string kBanner =
    "Sorvalin: Windows NT Meridale Keyboard Uninstall 1.0\n"
    "This program removes the Meridale keyboard layout files and their registry keys.\n";
const std::string kLayouts = "System\\CurrentControlSet\\control\\keyboard layouts\\";
const std::string kConfirmBox = std::string("ShowMessageBox(") + kTitle +
                                "|Starting removal of keyboard layout files.\n"
                                "Click on OK to continue|0x40021)";

class RunTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    InstallSetupFile({{"kbda.dll", "00000409,Swiss"}, {"kbdb.dll", ""}, {"kbdc.dll", "0000040c"}});
    machine().files = {"C:\\WINDOWS\\system32\\kbda.dll", "C:\\WINDOWS\\system32\\kbdb.dll"};
    machine().keys = {{kLayouts + "00000409", 0}, {kLayouts + "0000040c", 0}};
  }
  std::vector<std::string> Boxes() const { return machine().CallsStartingWith("ShowMessageBox"); }
  std::string Box(const char* text, unsigned style) const {
    char styleText[16];
    std::snprintf(styleText, sizeof styleText, "0x%x", style);
    return std::string("ShowMessageBox(") + kTitle + "|" + text + "|" + styleText + ")";
  }
};

TEST_F(RunTest, ACompleteRunRemovesEverythingListed) {
  machine().files.insert("C:\\WINDOWS\\system32\\kbdother.dll");
  EXPECT_EQ(STATUS_DONE, PerformUninstall());
  EXPECT_EQ(kBanner +
                "Getting filenames from Tembrisk.inf\n"
                "\n"
                "Deleting files\n"
                "..Could not delete <C:\\WINDOWS\\system32\\kbdc.dll>\n"
                ".\n"
                "Deleting registry entries for keyboard layouts\n"
                "..\n",
            machine().output);
  EXPECT_EQ(std::set<std::string>{"C:\\WINDOWS\\system32\\kbdother.dll"}, machine().files);
  EXPECT_TRUE(machine().keys.empty());
  EXPECT_EQ((std::vector<std::string>{kConfirmBox, Box("Sorvalin Complete", 0x40040)}), Boxes());
}

TEST_F(RunTest, TheTitleIsBlankedSetAndRestored) {
  PerformUninstall();
  auto titles = machine().CallsStartingWith("SetConsoleTitleText");
  EXPECT_EQ((std::vector<std::string>{"SetConsoleTitleText()",
                                      std::string("SetConsoleTitleText(") + kTitle + ")"}),
            titles);
  EXPECT_EQ("Command Prompt", machine().consoleTitle);
  // The title is set back before the final line break.
  EXPECT_LT(machine().FirstCall("RestoreConsoleTitle"),
            static_cast<int>(machine().calls.size()) - 1);
  EXPECT_EQ("PrintOutput", machine().calls.back());
}

TEST_F(RunTest, TheModuleIsTakenBeforeAnyTextIsLoaded) {
  PerformUninstall();
  EXPECT_LT(machine().FirstCall("GetProgramModule"), machine().FirstCall("LoadText"));
  EXPECT_LT(machine().FirstCall("SaveConsoleTitle"), machine().FirstCall("GetProgramModule"));
}

TEST_F(RunTest, CancelEndsTheRunBeforeTheSetupFileIsOpened) {
  machine().boxAnswers = {os::kIdCancel};
  EXPECT_EQ(STATUS_DONE, PerformUninstall());
  EXPECT_EQ(kBanner + "\n", machine().output);
  EXPECT_EQ((std::vector<std::string>{kConfirmBox, Box("User cancelled Sorvalin", 0x40040)}),
            Boxes());
  EXPECT_EQ(-1, machine().FirstCall("ReadProfileString"));
  EXPECT_EQ(-1, machine().FirstCall("RemoveFile"));
  EXPECT_EQ(-1, machine().FirstCall("DeleteMachineKey"));
  EXPECT_EQ(2u, machine().files.size());
  EXPECT_EQ("Command Prompt", machine().consoleTitle);
}

TEST_F(RunTest, AnyAnswerButCancelGoesOn) {
  for (int answer : {os::kIdOk, 0, -1, 7}) {
    SetUp();
    machine().boxAnswers = {answer};
    EXPECT_EQ(STATUS_DONE, PerformUninstall());
    EXPECT_TRUE(machine().files.empty()) << answer;
    EXPECT_LT(machine().FirstCall("ShowMessageBox"), machine().FirstCall("ReadProfileString"));
  }
}

TEST_F(RunTest, NoFileNamesEndsWithStatusOne) {
  machine().profiles.clear();
  EXPECT_EQ(STATUS_NO_FILE_NAMES, PerformUninstall());
  EXPECT_EQ(kBanner + "Getting filenames from Tembrisk.inf\n\n", machine().output);
  EXPECT_EQ((std::vector<std::string>{
                kConfirmBox, Box("Can't get Keyboard file names from Tembrisk.inf", 0x40030)}),
            Boxes());
  EXPECT_EQ(-1, machine().FirstCall("RemoveFile"));
  EXPECT_EQ("Command Prompt", machine().consoleTitle);
}

TEST_F(RunTest, AnUnreadableTitleIsRestoredAsEmpty) {
  machine().titleReadable = false;
  PerformUninstall();
  EXPECT_EQ(1u, machine().CallsStartingWith("RestoreConsoleTitle()").size());
}

TEST_F(RunTest, ALongTitleIsSavedAndRestoredWithinItsBuffer) {
  machine().consoleTitle = std::string(150, 'w');
  PerformUninstall();
  EXPECT_EQ(std::string(99, 'w'), machine().consoleTitle);
}

TEST_F(RunTest, AMissingTitleTextHasTwoFallbacks) {
  machine().strings.erase(1);
  PerformUninstall();
  EXPECT_EQ(1u, machine().CallsStartingWith("SetConsoleTitleText(Message 0x1)").size());
  for (const auto& box : Boxes()) EXPECT_EQ(0u, box.find("ShowMessageBox(Install|")) << box;
}

TEST_F(RunTest, FailuresDoNotChangeTheStatus) {
  machine().files.clear();
  machine().keys.clear();
  EXPECT_EQ(STATUS_DONE, PerformUninstall());
  EXPECT_NE(std::string::npos, machine().output.find("Could not delete registry key <>=<" +
                                                     kLayouts + "0000040c>\n."));
}

TEST_F(RunTest, NoValuesLeaveAnEmptyLineAfterTheLastHeading) {
  InstallSetupFile({{"kbda.dll", ""}});
  PerformUninstall();
  const std::string tail = "Deleting registry entries for keyboard layouts\n\n";
  ASSERT_GE(machine().output.size(), tail.size());
  EXPECT_EQ(tail, machine().output.substr(machine().output.size() - tail.size()));
}

TEST(RunUninstallTest, EndsTheProcessThroughExitWithTheStatus) {
  ResetProgramState();
  EXPECT_EXIT(RunUninstall(), ::testing::ExitedWithCode(STATUS_NO_FILE_NAMES), "");
  ResetProgramState();
  InstallSetupFile({{"kbda.dll", ""}});
  EXPECT_EXIT(RunUninstall(), ::testing::ExitedWithCode(STATUS_DONE), "");
}

}  // namespace
