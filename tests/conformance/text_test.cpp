// The string table through LoadText: each text exactly as messages.def has
// it, cut by small buffers, and nothing for an id the table lacks; and the
// conversion of console text to the OEM code page.
#include <ostream>
#include <string>

#include "conformance.h"
#include "gtest/gtest.h"
#include "platform/platform.h"

namespace {

using conformance::kGuard;
using conformance::kUnwritten;
using conformance::Visible;

struct Text {
  unsigned id;
  const char* name;
  const char* text;
};

const Text kTexts[] = {
#define MESSAGE(id, name, text) {id, #name, text},
#include "messages.def"
#undef MESSAGE
};

std::string Load(unsigned id, int size, int* result) {
  std::string buffer(size + kGuard, kUnwritten);
  *result = os::LoadText(os::GetProgramModule(), id, &buffer[0], size);
  return buffer;
}

void PrintTo(const Text& t, std::ostream* out) { *out << t.name; }

class StringTable : public testing::TestWithParam<Text> {};

TEST_P(StringTable, LoadsTheTextWhole) {
  const Text& t = GetParam();
  int result = 0;
  std::string buffer = Load(t.id, 256, &result);
  std::string text = t.text;
  EXPECT_EQ(result, static_cast<int>(text.size()));
  EXPECT_EQ(Visible(buffer.substr(0, text.size() + 1)), Visible(text + '\0'));
}

TEST_P(StringTable, CutsTheTextToTheBuffer) {
  const Text& t = GetParam();
  std::string text = t.text;
  for (int size : {2, 5, 10}) {
    int result = 0;
    std::string buffer = Load(t.id, size, &result);
    EXPECT_EQ(result, size - 1) << "size " << size;
    EXPECT_EQ(Visible(buffer.substr(0, size)), Visible(text.substr(0, size - 1) + '\0'))
        << "size " << size;
    EXPECT_EQ(Visible(buffer.substr(size)), Visible(std::string(kGuard, kUnwritten)))
        << "size " << size;
  }
}

INSTANTIATE_TEST_SUITE_P(Messages, StringTable, testing::ValuesIn(kTexts),
                         [](const testing::TestParamInfo<Text>& info) {
                           return std::string(info.param.name);
                         });

// The two texts that span two lines hold one bare line feed, no CR.
TEST(StringTableLines, ConfirmAndBannerHoldOneLineFeed) {
  for (unsigned id : {3u, 5u}) {
    int result = 0;
    std::string buffer = Load(id, 256, &result);
    ASSERT_GT(result, 0) << "id " << id;
    std::string text = buffer.substr(0, result);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "id " << id << ": " << Visible(text);
    ASSERT_NE(text.find('\n'), std::string::npos) << "id " << id << ": " << Visible(text);
    EXPECT_EQ(text.find('\n'), text.rfind('\n')) << "id " << id << ": " << Visible(text);
  }
}

TEST(StringTableLines, BufferOfOneHoldsTheZeroOnly) {
  int result = -1;
  std::string buffer = Load(1, 1, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Visible(buffer.substr(0, 1 + kGuard)), Visible('\0' + std::string(kGuard, kUnwritten)));
}

// Ids the table does not hold load nothing: 0, and an empty text.
TEST(StringTableLines, MissingIdsLoadNothing) {
  for (unsigned id : {0u, 10u, 16u, 26u, 65535u}) {
    int result = -1;
    std::string buffer = Load(id, 64, &result);
    EXPECT_EQ(result, 0) << "id " << id;
    EXPECT_EQ(buffer[0], '\0') << "id " << id;
  }
}

// CharToOemA, ANSI code page 1252 to OEM code page 437: characters that 437
// holds, and the ones it has no form for.
TEST(ConvertToOem, MapsEachCharacter) {
  const struct {
    unsigned char ansi, oem;
  } cases[] = {{'A', 'A'},   {0x7F, 0x7F}, {0xE9, 0x82}, {0xFC, 0x81}, {0xC4, 0x8E},
               {0xA0, 0xFF}, {0xDF, 0xE1}, {0xB1, 0xF1}, {0x80, '?'},  {0x81, '?'}};
  for (const auto& c : cases) {
    char source[2] = {static_cast<char>(c.ansi), 0};
    char destination[2 + kGuard];
    std::string(sizeof destination, kUnwritten).copy(destination, sizeof destination);
    os::ConvertToOem(source, destination);
    EXPECT_EQ(
        Visible(std::string(destination, sizeof destination)),
        Visible(std::string(1, static_cast<char>(c.oem)) + '\0' + std::string(kGuard, kUnwritten)))
        << static_cast<int>(c.ansi);
  }
}

TEST(ConvertToOem, ConvertsInPlace) {
  char text[] = "caf\xE9 \xFC";
  os::ConvertToOem(text, text);
  EXPECT_EQ(Visible(text), Visible("caf\x82 \x81"));
}

}  // namespace
