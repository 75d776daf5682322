/*
 * Checks how stored message texts reach the console and message boxes, on a scripted machine that
 * records what it is asked. The tests script texts where they need them, call a function under
 * test, then compare the returned length, the printed output or the last recorded box. Console
 * texts are converted to the OEM code page and box texts are not, while a missing text falls back
 * to its number on both paths.
 */
#include <gtest/gtest.h>

#include <string>

#include "messages/messages.h"
#include "program_state.h"

namespace {

class MessagesTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ProgramInstance = os::GetProgramModule();
  }
  std::string LastBox() const {
    // With no box recorded the text is empty, so a test fails on its comparison; back() on an
    // empty list would be undefined.
    auto boxes = machine().CallsOf("ShowMessageBox");
    return boxes.empty() ? "" : boxes.back().Text();
  }
};

TEST_F(MessagesTest, ConsoleTextIsConvertedToTheOemCodePage) {
  machine().strings[IDS_TITLE] = "Caf\xE9 layouts";
  char out[80];
  EXPECT_EQ(12, LoadConsoleText(IDS_TITLE, out, sizeof out));
  EXPECT_STREQ("Caf\x82 layouts", out);
}

TEST_F(MessagesTest, MissingOrEmptyConsoleTextFallsBackToItsNumber) {
  const struct {
    unsigned id;
    const char* text;
  } cases[] = {
      {26, "Message 0x1a"}, {IDS_TITLE, "Message 0x1"}, {0xffffffffu, "Message 0xffffffff"}};
  machine().strings[IDS_TITLE] = "";
  for (const auto& c : cases) {
    // "Message 0xffffffff" has 18 characters, far past the limit of 5 passed below, so the buffer
    // needs this minimum size whatever the limit.
    char out[MIN_CONSOLE_TEXT_BUFFER];
    // The fallback is not bounded by the limit.
    int length = LoadConsoleText(static_cast<MessageId>(c.id), out, 5);
    EXPECT_STREQ(c.text, out);
    EXPECT_EQ(static_cast<int>(std::string(c.text).size()), length);
  }
}

TEST_F(MessagesTest, ConsoleTextIsCutToItsLimit) {
  machine().strings[IDS_TITLE] = std::string(120, 't');
  char out[80];
  // The limit counts the terminator, so 80 leaves 79 of the 120 characters.
  EXPECT_EQ(79, LoadConsoleText(IDS_TITLE, out, sizeof out));
  EXPECT_EQ(std::string(79, 't'), out);
}

TEST_F(MessagesTest, MessageLinesEndWithALineBreak) {
  const struct {
    unsigned id;
    std::string text;
    std::string line;
  } cases[] = {
      {IDS_READING_SETUP, "Getting filenames", "Getting filenames\n"},
      {IDS_BANNER, "First\nSecond", "First\nSecond\n"},
      {26, "", "Message 0x1a\n"},
      {IDS_DELETING_FILES, std::string(300, 'x'), std::string(255, 'x') + "\n"},
  };
  for (const auto& c : cases) {
    machine().output.clear();
    // An empty text is not stored at all, so 26 stays missing and prints its number.
    if (!c.text.empty()) machine().strings[c.id] = c.text;
    PrintMessageLine(static_cast<MessageId>(c.id));
    EXPECT_EQ(c.line, machine().output);
  }
}

TEST_F(MessagesTest, PromptsAreTopmostAndGainTheInformationIconOnlyWithoutAnother) {
  // 0x40000 is in every result; 0x40 is added when style & 0x30 is 0. So 0x21 gives 0x40021, while
  // 0x1 gives 0x40041.
  const struct {
    unsigned style;
    unsigned shown;
  } cases[] = {
      {0x0, 0x40040},
      {0x10, 0x40010},
      {0x20, 0x40020},
      {0x21, 0x40021},
      {0x30, 0x40030},
      {0x40, 0x40040},
      {0x1, 0x40041},
      {0x40000, 0x40040},
      // A bit outside 0x30 names no icon of the rule.
      {0x80, 0x400C0},
  };
  for (const auto& c : cases) {
    ShowPrompt(IDS_COMPLETE, c.style);
    char expected[128];
    std::snprintf(expected, sizeof expected,
                  "ShowMessageBox(Sorvalin: Windows NT Keyboard .DLL file Un-Installer|Sorvalin "
                  "Complete|0x%x)",
                  c.shown);
    EXPECT_EQ(expected, LastBox()) << std::hex << c.style;
  }
}

TEST_F(MessagesTest, PromptTextsAreShownAsStoredWithoutConversion) {
  machine().strings[IDS_COMPLETE] = "Fertig \xE9";
  ShowPrompt(IDS_COMPLETE, 0x40);
  EXPECT_NE(std::string::npos, LastBox().find("|Fertig \xE9|"));
  EXPECT_EQ(-1, machine().FirstCall("ConvertToOem"));
}

TEST_F(MessagesTest, MissingPromptTextsFallBack) {
  machine().strings.erase(IDS_TITLE);
  ShowPrompt(static_cast<MessageId>(26), 0x40);
  // The box's fallback writes its number in capitals, 0X1A, where the console's writes 0x1a.
  EXPECT_EQ("ShowMessageBox(Install|Message 0X1A|0x40040)", LastBox());
}

TEST_F(MessagesTest, PromptCaptionAndTextAreCutToTheirBuffers) {
  machine().strings[IDS_TITLE] = std::string(90, 'c');
  machine().strings[IDS_CONFIRM] = std::string(150, 'p');
  ShowPrompt(IDS_CONFIRM, 0x21);
  // One place in each buffer is the terminator's: 79 of 90 and 99 of 150 characters remain.
  EXPECT_EQ("ShowMessageBox(" + std::string(79, 'c') + "|" + std::string(99, 'p') + "|0x40021)",
            LastBox());
}

TEST_F(MessagesTest, ThePromptReturnsTheButtonUnchanged) {
  for (int answer : {os::kIdOk, os::kIdCancel, 0, -1}) {
    machine().boxAnswers = {answer};
    EXPECT_EQ(answer, ShowPrompt(IDS_CONFIRM, 0x21));
  }
}

}  // namespace
