#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/text.h"

namespace {

// Each control-character rule at the bytes where the three differ.
TEST(TextTest, EachControlRuleHoldsItsOwnCharacters) {
  const struct {
    std::string text;
    bool cp1252;
    bool ascii;
  } cases[] = {
      {"plain name.dll", false, false},
      {"a\x1f", true, true},
      {"a\x7f", true, true},
      {"a\x81", true, false},
      {"a\x8d", true, false},
      {"a\x8f", true, false},
      {"a\x90", true, false},
      {"a\x9d", true, false},
      {"a\x80\x8e\x9f\xff", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.cp1252, HoldsCp1252Control(c.text.c_str())) << c.text;
    EXPECT_EQ(c.ascii, HoldsAsciiControl(c.text.c_str())) << c.text;
  }
  const std::u16string wide = u"a\x7f\x81\x9d";
  EXPECT_FALSE(HoldsWideC0Control(wide.data(), wide.size()));
  const std::u16string tab = u"a\tb";
  EXPECT_TRUE(HoldsWideC0Control(tab.data(), tab.size()));
  EXPECT_FALSE(HoldsWideC0Control(tab.data(), 1));  // only length units are looked at
}

TEST(TextTest, FoldAsciiMakesOnlyAsciiSmallLettersCapital) {
  EXPECT_EQ(u'A', FoldAscii(u'a'));
  EXPECT_EQ(u'Z', FoldAscii(u'z'));
  EXPECT_EQ(u'A', FoldAscii(u'A'));
  EXPECT_EQ(u'`', FoldAscii(u'`'));
  EXPECT_EQ(u'{', FoldAscii(u'{'));
  EXPECT_EQ(u'\u00e9', FoldAscii(u'\u00e9'));
}

TEST(TextTest, WideLengthStopsAtTheZeroOrTheLimit) {
  const char16_t text[] = u"abc\0de";
  EXPECT_EQ(3u, WideLength(text, 7));
  EXPECT_EQ(2u, WideLength(text, 2));
  EXPECT_EQ(0u, WideLength(text, 0));
}

void Collect(const char* line, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// A line is passed whole or not at all: one that needs size bytes or more
// with its terminator is dropped, never cut.
TEST(TextTest, ALineThatDoesNotFitIsNotPassed) {
  std::vector<std::string> lines;
  LineSink sink = {Collect, &lines};
  EmitLine(sink, 6, "%s", "12345");
  EmitLine(sink, 6, "%s", "123456");
  EmitLine(sink, LINE_TEXT_SIZE, "%s", std::string(LINE_TEXT_SIZE - 1, 'x').c_str());
  EmitLine(sink, LINE_TEXT_SIZE + 100, "%s", std::string(LINE_TEXT_SIZE, 'y').c_str());
  EXPECT_EQ((std::vector<std::string>{"12345", std::string(LINE_TEXT_SIZE - 1, 'x')}), lines);
}

}  // namespace
