#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "program_state.h"
#include "setup_file/setup_file.h"

namespace {

using SetupFileTest = ProgramTest;

struct DirectoryCase {
  std::string fileName;
  const char* directory;
};

TEST_F(SetupFileTest, ProgramDirectoryKeepsEverythingUpToTheLastBackslash) {
  const DirectoryCase cases[] = {
      {"C:\\Sorvalin\\sorvalin.exe", "C:\\Sorvalin\\"},
      {"C:\\sorvalin.exe", "C:\\"},
      {"\\\\server\\share\\kbd\\sorvalin.exe", "\\\\server\\share\\kbd\\"},
      {"Z:\\home\\ann\\kbd.d\\sorvalin", "Z:\\home\\ann\\kbd.d\\"},
      {"sorvalin.exe", ".\\"},
      {"C:/Sorvalin/sorvalin.exe", ".\\"},  // only a backslash separates
      {"", ".\\"},
      // 259 characters fit the 260 of the buffer; 260 come back cut.
      {"C:\\k\\" + std::string(254, 'x'), "C:\\k\\"},
      {"C:\\k\\" + std::string(255, 'x'), ""},
  };
  for (const auto& c : cases) {
    ResetProgramState();
    machine().programFileName = c.fileName;
    LocateProgramDirectory();
    EXPECT_STREQ(c.directory, ProgramDirectory) << c.fileName;
  }
}

TEST_F(SetupFileTest, NoProgramFileNameGivesTheCurrentDirectory) {
  test_double::Fail(test_double::Service::kGetProgramFileName, os::kErrorInsufficientBuffer);
  LocateProgramDirectory();
  EXPECT_STREQ(".\\", ProgramDirectory);
  machine().profiles[".\\Tembrisk.inf"].entries = {{"kbda.dll", "00000409"}};
  EXPECT_TRUE(ReadKeyboardFileTable());
  EXPECT_STREQ(".\\Tembrisk.inf", SetupFilePath);
}

// Directory lengths around the last one that leaves room for the file name.
TEST_F(SetupFileTest, SetupFilePathIsBuiltOnlyWhenItFits) {
  const struct {
    size_t directoryLength;
    bool fits;
  } cases[] = {{247, true}, {248, false}, {258, false}};
  for (const auto& c : cases) {
    ResetProgramState();
    std::string directory = "C:\\" + std::string(c.directoryLength - 4, 'd') + "\\";
    ASSERT_EQ(c.directoryLength, directory.size());
    machine().programFileName = directory + "s.exe";
    machine().profiles[directory + "Tembrisk.inf"].entries = {{"kbda.dll", "00000409"}};
    LocateProgramDirectory();
    EXPECT_EQ(c.fits, ReadKeyboardFileTable()) << c.directoryLength;
    EXPECT_EQ(c.fits ? directory + "Tembrisk.inf" : "", std::string(SetupFilePath));
    EXPECT_EQ(c.fits, machine().FirstCall("ReadProfileString") >= 0) << c.directoryLength;
  }
}

TEST_F(SetupFileTest, CutProgramFileNameMeansNoSetupFile) {
  std::string longName = "C:\\" + std::string(300, 'p') + "\\sorvalin.exe";
  machine().programFileName = longName;
  // The cut text would name a directory that happens to exist.
  machine().profiles[longName.substr(0, 259) + "Tembrisk.inf"].entries = {{"a.dll", "1"}};
  LocateProgramDirectory();
  EXPECT_STREQ("", ProgramDirectory);
  EXPECT_FALSE(ReadKeyboardFileTable());
  EXPECT_EQ(-1, machine().FirstCall("ReadProfileString"));
}

class KeyboardFileTableTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    LocateProgramDirectory();
  }
  std::vector<std::string> Table() const {
    std::vector<std::string> names;
    for (int i = 0; i < KeyboardFileTable.count; ++i) names.push_back(KeyboardFileTable.names[i]);
    return names;
  }
};

TEST_F(KeyboardFileTableTest, OneKeyGivesOneName) {
  InstallSetupFile({{"kbdx.dll", ""}});
  EXPECT_TRUE(ReadKeyboardFileTable());
  EXPECT_EQ(std::vector<std::string>{"kbdx.dll"}, Table());
}

TEST_F(KeyboardFileTableTest, NamesKeepTheirOrderAndTheirEmptyValues) {
  InstallSetupFile({{"kbdb.dll", "00000407"}, {"kbda.dll", ""}, {"kbdc.dll", "0000040c"}});
  EXPECT_TRUE(ReadKeyboardFileTable());
  EXPECT_EQ((std::vector<std::string>{"kbdb.dll", "kbda.dll", "kbdc.dll"}), Table());
}

TEST_F(KeyboardFileTableTest, NoNamesGivesFalse) {
  EXPECT_FALSE(ReadKeyboardFileTable()) << "no setup file";
  machine().profiles[kSetupFile].hasFilesSection = false;
  EXPECT_FALSE(ReadKeyboardFileTable()) << "no section";
  InstallSetupFile({});
  EXPECT_FALSE(ReadKeyboardFileTable()) << "empty section";
  EXPECT_EQ(0, KeyboardFileTable.count);
}

// count names of length characters each, all different.
std::vector<std::string> Names(int count, size_t length) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    std::string name = std::to_string(1000 + i);
    names.push_back(name + std::string(length - name.size(), 'n'));
  }
  return names;
}

// The table ends at the 50th name or where the 1,024 characters of the key
// list end. A list that does not fit arrives cut, closed by two zeros at 1,022
// and 1,023: its last name, cut, can be another file's name and is dropped.
TEST_F(KeyboardFileTableTest, TheTableEndsAtItsLimits) {
  const struct {
    const char* what;
    std::vector<std::string> names;
    int count;
  } cases[] = {
      {"51 short names", Names(51, 19), 50},
      // 50 names of 19 characters fill 1,000; the cut one is the 51st or later.
      {"60 short names", Names(60, 19), 50},
      // 31 names of 32 and their zeros fill 1,023: with the closing zero the
      // list fits exactly.
      {"a list of exactly 1,024", Names(31, 32), 31},
      // 32 names of 31 and their zeros fill 1,024: the last arrives cut.
      {"a list of 1,025", Names(32, 31), 31},
      // 40 characters take 41: 24 whole names fit, the 25th arrives cut.
      {"long names", Names(30, 40), 24},
      // 1,021 characters and a zero end exactly where the cut list is closed.
      {"a name ending right before the cut", {std::string(1021, 'n'), "next.dll"}, 1},
      {"one name longer than the list", {std::string(2000, 'n')}, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& name : c.names) entries.push_back({name, "1"});
    InstallSetupFile(entries);
    EXPECT_EQ(c.count > 0, ReadKeyboardFileTable()) << c.what;
    EXPECT_EQ(std::vector<std::string>(c.names.begin(), c.names.begin() + c.count), Table())
        << c.what;
  }
}

struct SplitCase {
  const char* value;
  const char* identifier;
  const char* description;
};

TEST_F(KeyboardFileTableTest, ValuesSplitIntoIdentifierAndDescription) {
  const SplitCase cases[] = {
      {"00000409, Swiss", "00000409", " Swiss"},
      {"00000409 Swiss German layout", "00000409", "Swiss German layout"},
      {"00000409,,Swiss", "00000409", "Swiss"},
      {"00000409, ,Swiss", "00000409", " "},
      {"first,second,third", "first", "second"},
      {",first,second", ",first", "second"},
      {"00000409", "00000409", ""},
      {"00000409,,,", "00000409", ""},
      {",,,", ",,,", ""},
      {"0409\tTab,Second", "0409\tTab", "Second"},
      {"00000409 ", "00000409", ""},
  };
  InstallSetupFile({{"k.dll", ""}});
  ASSERT_TRUE(ReadKeyboardFileTable());
  for (const auto& c : cases) {
    InstallSetupFile({{"k.dll", c.value}});
    LayoutEntry entry;
    ASSERT_TRUE(ReadLayoutEntry("k.dll", &entry)) << c.value;
    EXPECT_STREQ(c.identifier, entry.identifier) << c.value;
    EXPECT_STREQ(c.description, entry.description) << c.value;
    EXPECT_TRUE(entry.identifierWhole) << c.value;
  }
}

TEST_F(KeyboardFileTableTest, AnEmptyValueIsNoEntry) {
  InstallSetupFile({{"k.dll", ""}});
  ASSERT_TRUE(ReadKeyboardFileTable());
  LayoutEntry entry;
  EXPECT_FALSE(ReadLayoutEntry("k.dll", &entry));
  EXPECT_FALSE(ReadLayoutEntry("missing.dll", &entry));
}

// The value buffer holds 79 characters. An identifier that runs to the end of
// a value read of 78 or 79 may have been cut: at 79 by the buffer, at 78 by a
// quoted value whose closing quote was the 79th character read and was taken
// off (the service then answers 78 characters, as for a value of 78).
TEST_F(KeyboardFileTableTest, AnIdentifierReachingTheEndOfAValueThatMayBeCutIsNotWhole) {
  const struct {
    std::string value;  // as the profile service holds it
    std::string identifier;
    bool whole;
  } cases[] = {
      {std::string(77, 'i'), std::string(77, 'i'), true},
      {std::string(78, 'Q'), std::string(78, 'Q'), false},
      {std::string(79, 'i'), std::string(79, 'i'), false},
      {std::string(120, 'i'), std::string(79, 'i'), false},
      {std::string(79, ','), std::string(79, ','), false},
      {std::string(78, ','), std::string(78, ','), false},
      {",," + std::string(76, 'i'), ",," + std::string(76, 'i'), false},
      {"0409," + std::string(100, 's'), "0409", true},
      {std::string(77, 'i') + ",", std::string(77, 'i'), true},
      {std::string(78, 'i') + ",", std::string(78, 'i'), true},
      {std::string(78, 'i') + " x", std::string(78, 'i'), true},
  };
  InstallSetupFile({{"k.dll", ""}});
  ASSERT_TRUE(ReadKeyboardFileTable());
  for (const auto& c : cases) {
    InstallSetupFile({{"k.dll", c.value}});
    LayoutEntry entry;
    ASSERT_TRUE(ReadLayoutEntry("k.dll", &entry));
    EXPECT_EQ(c.identifier, entry.identifier) << c.value;
    EXPECT_EQ(c.whole, entry.identifierWhole) << c.value;
  }
}

TEST_F(KeyboardFileTableTest, ALongDescriptionIsCutToTheBuffer) {
  InstallSetupFile({{"k.dll", "0409," + std::string(100, 's')}});
  ASSERT_TRUE(ReadKeyboardFileTable());
  LayoutEntry entry;
  ASSERT_TRUE(ReadLayoutEntry("k.dll", &entry));
  EXPECT_STREQ("0409", entry.identifier);
  EXPECT_EQ(std::string(74, 's'), entry.description);
}

// The one decision both programs follow, with its reason; when several
// reasons hold, the first of the enumeration's order.
TEST(DecisionTest, AFileIsActedOnOnlyWithADirectoryAPathThatFitsAndAPlainName) {
  const std::string dir243(243, 'd');
  const struct {
    const char* directory;
    std::string name;
    FileReason reason;
  } cases[] = {
      {"C:\\W", "kbda.dll", FILE_ACTED_ON},
      {nullptr, "kbda.dll", FILE_NO_SYSTEM_DIRECTORY},
      {nullptr, "a\\b.dll", FILE_NO_SYSTEM_DIRECTORY},
      {"C:\\W", "a\\b.dll", FILE_NOT_PLAIN_NAME},
      {"C:\\W", "..", FILE_NOT_PLAIN_NAME},
      {dir243.c_str(), std::string(15, 'n'), FILE_ACTED_ON},  // 259 characters
      {dir243.c_str(), std::string(16, 'n'), FILE_PATH_TOO_LONG},
      {dir243.c_str(), std::string(15, '/'), FILE_NOT_PLAIN_NAME},
      {dir243.c_str(), std::string(16, '/'), FILE_PATH_TOO_LONG},
  };
  for (const auto& c : cases) {
    char path[FILE_PATH_SIZE] = "untouched";
    EXPECT_EQ(c.reason, DecideKeyboardFile(path, c.directory, c.name.c_str())) << c.name;
    const bool formatted = c.reason == FILE_ACTED_ON || c.reason == FILE_NOT_PLAIN_NAME;
    EXPECT_EQ(formatted ? std::string(c.directory) + "\\" + c.name : "untouched", path) << c.name;
  }
}

TEST(DecisionTest, AKeyIsActedOnOnlyWhenItsIdentifierIsWholeAndPlain) {
  const struct {
    const char* identifier;
    bool whole;
    KeyReason reason;
  } cases[] = {
      {"d0010409", true, KEY_ACTED_ON},
      {"d001\\sub", true, KEY_HOLDS_BACKSLASH},
      {"d0010409", false, KEY_MAY_BE_CUT},
      {"d001\\sub", false, KEY_MAY_BE_CUT},
  };
  for (const auto& c : cases) {
    LayoutEntry entry = {};
    std::snprintf(entry.identifier, sizeof entry.identifier, "%s", c.identifier);
    entry.identifierWhole = c.whole;
    char keyPath[KEY_PATH_SIZE];
    EXPECT_EQ(c.reason, DecideLayoutKey(keyPath, entry)) << c.identifier;
    EXPECT_EQ(std::string(LAYOUTS_KEY) + "\\" + c.identifier, keyPath) << c.identifier;
  }
}

}  // namespace
