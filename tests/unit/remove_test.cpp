#include <gtest/gtest.h>

#include <string>

#include "program_state.h"
#include "run/run.h"
#include "setup_file/setup_file.h"

namespace {

const char kSystem[] = "C:\\WINDOWS\\system32";
const std::string kLayouts = "System\\CurrentControlSet\\control\\keyboard layouts\\";

class RemovalTest : public ProgramTest {
 protected:
  // Reads a table of these entries, as the run does before its passes.
  void ReadTable(const std::vector<std::pair<std::string, std::string>>& entries) {
    InstallSetupFile(entries);
    LocateProgramDirectory();
    ASSERT_TRUE(ReadKeyboardFileTable());
    machine().calls.clear();
  }
  std::string SystemFile(const std::string& name) { return std::string(kSystem) + "\\" + name; }
};

TEST_F(RemovalTest, EachFileIsDeletedWithADotAndFailuresAreNamed) {
  ReadTable({{"kbda.dll", "1"}, {"missing.dll", "2"}, {"kbdb.dll", "3"}});
  machine().files = {SystemFile("kbda.dll"), SystemFile("kbdb.dll"), SystemFile("other.dll")};
  RemoveKeyboardFiles();
  EXPECT_EQ(".Could not delete <C:\\WINDOWS\\system32\\missing.dll>\n..", machine().output);
  EXPECT_EQ(std::set<std::string>{SystemFile("other.dll")}, machine().files);
  EXPECT_EQ(1u, machine().CallsStartingWith("GetSystemDirectoryPath(245)").size());
}

TEST_F(RemovalTest, NamesThatAreNoPlainFileNameAreNeverDeleted) {
  const char* names[] = {"..\\kbd.dll", "sub/kbd.dll", "C:kbd.dll", "kbd.dll:stream",
                         ".",           "..",          "a\\",       "/"};
  for (const char* name : names) {
    ResetProgramState();
    ReadTable({{name, "1"}});
    machine().files = {SystemFile(name)};
    RemoveKeyboardFiles();
    EXPECT_EQ("Could not delete <" + SystemFile(name) + ">\n.", machine().output) << name;
    EXPECT_TRUE(machine().CallsStartingWith("RemoveFile").empty()) << name;
  }
}

TEST_F(RemovalTest, NamesWithDotsThatAreFileNamesAreDeleted) {
  for (const char* name : {"...", ".kbd", "kbd..dll", "kbd.dll."}) {
    ResetProgramState();
    ReadTable({{name, "1"}});
    RemoveKeyboardFiles();
    EXPECT_EQ(1u, machine().CallsStartingWith("RemoveFile(" + SystemFile(name) + ")").size())
        << name;
  }
}

TEST_F(RemovalTest, WithoutASystemDirectoryNothingIsDeleted) {
  const struct {
    bool fails;
    size_t length;
  } cases[] = {{true, 10}, {false, 245}, {false, 300}};
  for (const auto& c : cases) {
    ResetProgramState();
    ReadTable({{"kbda.dll", "1"}, {"kbdb.dll", "2"}});
    machine().systemDirectoryFails = c.fails;
    machine().systemDirectory = "C:\\" + std::string(c.length - 3, 's');
    RemoveKeyboardFiles();
    EXPECT_EQ("Could not delete <kbda.dll>\n.Could not delete <kbdb.dll>\n.", machine().output);
    EXPECT_TRUE(machine().CallsStartingWith("RemoveFile").empty());
  }
}

TEST_F(RemovalTest, ASystemDirectoryOfTheLongestLengthIsUsed) {
  ReadTable({{"k.dll", "1"}});
  machine().systemDirectory = "C:\\" + std::string(241, 's');
  RemoveKeyboardFiles();
  EXPECT_EQ(
      1u,
      machine().CallsStartingWith("RemoveFile(" + machine().systemDirectory + "\\k.dll)").size());
}

// Directory, backslash and name must fit in 259 characters.
TEST_F(RemovalTest, APathThatDoesNotFitIsShownWholeAndNotDeleted) {
  std::string fits(259 - 20, 'f');
  std::string tooLong(260 - 20, 'l');
  ReadTable({{fits, "1"}, {tooLong, "2"}});
  RemoveKeyboardFiles();
  EXPECT_EQ("Could not delete <" + SystemFile(fits) + ">\n.Could not delete <" +
                SystemFile(tooLong) + ">\n.",
            machine().output);
  auto removes = machine().CallsStartingWith("RemoveFile");
  ASSERT_EQ(1u, removes.size());
  EXPECT_EQ("RemoveFile(" + SystemFile(fits) + ")", removes[0]);
}

TEST_F(RemovalTest, EachLayoutKeyIsDeletedAndFailuresShowTheSecondFieldFirst) {
  ReadTable({{"a.dll", "00000409, Swiss German"},
             {"b.dll", ""},
             {"c.dll", "0000040c French"},
             {"d.dll", "00000407,German"}});
  machine().keys = {{kLayouts + "00000409", 0}, {kLayouts + "00000407", os::kErrorAccessDenied}};
  RemoveLayoutKeys();
  EXPECT_EQ(".Could not delete registry key <French>=<" + kLayouts +
                "0000040c>\n.Could not delete registry key <German>=<" + kLayouts + "00000407>\n.",
            machine().output);
  EXPECT_EQ(0u, machine().keys.count(kLayouts + "00000409"));
  EXPECT_TRUE(machine().CallsStartingWith("ReadProfileString(files,b.dll").size() == 1);
}

TEST_F(RemovalTest, AnEntryWithoutASecondFieldShowsAnEmptyOne) {
  ReadTable({{"a.dll", "00000409"}});
  RemoveLayoutKeys();
  EXPECT_EQ("Could not delete registry key <>=<" + kLayouts + "00000409>\n.", machine().output);
}

TEST_F(RemovalTest, IdentifiersThatWouldReachAnotherKeyAreNotDeleted) {
  const std::string cut(79, '9');
  const std::string mayBeCut(78, '8');  // as a quoted value cut at its closing quote reads
  const struct {
    std::string value;
    std::string identifier;
    std::string secondField;
  } cases[] = {
      {"00000409\\Layout,x", "00000409\\Layout", "x"},
      {"00000409\\,x", "00000409\\", "x"},
      {"\\,x", "\\", "x"},
      {cut, cut, ""},
      {cut + "0", cut, ""},
      {mayBeCut, mayBeCut, ""},
  };
  for (const auto& c : cases) {
    ResetProgramState();
    ReadTable({{"a.dll", c.value}});
    machine().keys = {{kLayouts + c.identifier, 0}, {kLayouts + "00000409", 0}};
    RemoveLayoutKeys();
    EXPECT_EQ("Could not delete registry key <" + c.secondField + ">=<" + kLayouts + c.identifier +
                  ">\n.",
              machine().output)
        << c.value;
    EXPECT_TRUE(machine().CallsStartingWith("DeleteMachineKey").empty()) << c.value;
    EXPECT_EQ(2u, machine().keys.size());
  }
}

TEST_F(RemovalTest, IdentifiersWithOtherCharactersAreOrdinaryKeyNames) {
  const std::string longest(77, '7');
  const struct {
    std::string identifier;
    std::string value;
  } cases[] = {
      {".", ".,x"},
      {"..", "..,x"},
      {"0000/0409", "0000/0409,x"},
      {longest, longest},
      {longest + "8", longest + "8,x"},  // its comma is read
  };
  for (const auto& c : cases) {
    ResetProgramState();
    ReadTable({{"a.dll", c.value}});
    machine().keys = {{kLayouts + c.identifier, 0}};
    RemoveLayoutKeys();
    EXPECT_EQ(".", machine().output) << c.value;
    EXPECT_EQ(0u, machine().keys.size()) << c.value;
  }
}

TEST_F(RemovalTest, NoValuesMeansNoOutputInTheRegistryPass) {
  ReadTable({{"a.dll", ""}, {"b.dll", ""}});
  RemoveLayoutKeys();
  EXPECT_EQ("", machine().output);
  EXPECT_TRUE(machine().CallsStartingWith("DeleteMachineKey").empty());
}

}  // namespace
