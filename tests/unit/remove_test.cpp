#include <gtest/gtest.h>

#include <algorithm>

#include <set>
#include <string>
#include <vector>

#include "program_state.h"
#include "run/run.h"
#include "setup_file/setup_file.h"

namespace {

// These 19 characters and a backslash make the 20 that the path length test subtracts.
const char kSystem[] = "C:\\WINDOWS\\system32";
const std::string kLayouts = "System\\CurrentControlSet\\control\\keyboard layouts\\";

class RemovalTest : public ProgramTest {
 protected:
  // Reads a table of these entries, as the run does before its passes.
  void ReadTable(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The order matters: the setup file must exist before the directory is located and the table
    // read. The log is cleared last, so that later checks see just the calls of the pass under
    // test.
    InstallSetupFile(entries);
    LocateProgramDirectory();
    ASSERT_TRUE(ReadKeyboardFileTable());
    machine().calls.clear();
  }
  std::string SystemFile(const std::string& name) { return std::string(kSystem) + "\\" + name; }
};

// A failure line shows the path as it stands, in the ANSI code page.
TEST_F(RemovalTest, EachFileIsDeletedWithADotAndFailuresAreNamed) {
  ReadTable({{"kbda.dll", "1"}, {"caf\xE9.dll", "2"}, {"kbdb.dll", "3"}});
  AddFiles({SystemFile("kbda.dll"), SystemFile("kbdb.dll"), SystemFile("other.dll")});
  RemoveKeyboardFiles();
  EXPECT_EQ(".Could not delete <C:\\WINDOWS\\system32\\caf\xE9.dll>\n..", machine().output);
  EXPECT_EQ(std::set<std::string>{SystemFile("other.dll")}, machine().Paths(false));
  ASSERT_EQ(1u, machine().CallsOf("GetSystemDirectoryPath").size());
  EXPECT_EQ(std::vector<std::string>{"245"},
            machine().CallsOf("GetSystemDirectoryPath")[0].arguments);
}

TEST_F(RemovalTest, OnlyPlainFileNamesAreDeleted) {
  const struct {
    const char* name;
    bool plain;
  } cases[] = {
      {"..\\kbd.dll", false}, {"sub/kbd.dll", false},
      {"C:kbd.dll", false},   {"kbd.dll:stream", false},
      {".", false},           {"..", false},
      {"a\\", false},         {"/", false},
      {"...", true},          {".kbd", true},
      {"kbd..dll", true},     {"kbd.dll.", true},
  };
  for (const auto& c : cases) {
    ResetProgramState();
    ReadTable({{c.name, "1"}});
    AddFiles({SystemFile(c.name)});
    RemoveKeyboardFiles();
    EXPECT_EQ(c.plain ? "." : "Could not delete <" + SystemFile(c.name) + ">\n.", machine().output)
        << c.name;
    EXPECT_EQ(c.plain ? std::vector<std::string>{SystemFile(c.name)} : std::vector<std::string>{},
              PathsGiven("RemoveFile"))
        << c.name;
  }
}

// The directory is read with a limit of 245: one of 244 characters is the
// longest that is used.
TEST_F(RemovalTest, OnlyASystemDirectoryThatFitsItsLimitIsUsed) {
  const struct {
    bool fails;
    size_t length;
    bool used;
  } cases[] = {{true, 10, false}, {false, 244, true}, {false, 245, false}, {false, 300, false}};
  for (const auto& c : cases) {
    ResetProgramState();
    ReadTable({{"kbda.dll", "1"}, {"kbdb.dll", "2"}});
    if (c.fails)
      test_double::Fail(test_double::Service::kGetSystemDirectoryPath, os::kErrorAccessDenied);
    machine().systemDirectory = "C:\\" + std::string(c.length - 3, 's');
    RemoveKeyboardFiles();
    const std::string directory = machine().systemDirectory + "\\";
    if (c.used) {
      EXPECT_EQ("Could not delete <" + directory + "kbda.dll>\n.Could not delete <" + directory +
                    "kbdb.dll>\n.",
                machine().output);
      EXPECT_EQ((std::vector<std::string>{directory + "kbda.dll", directory + "kbdb.dll"}),
                PathsGiven("RemoveFile"))
          << c.length;
    } else {
      EXPECT_EQ("Could not delete <kbda.dll>\n.Could not delete <kbdb.dll>\n.", machine().output)
          << c.length;
      EXPECT_EQ(std::vector<std::string>{}, PathsGiven("RemoveFile")) << c.length;
    }
  }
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
  auto removes = PathsGiven("RemoveFile");
  ASSERT_EQ(1u, removes.size());
  EXPECT_EQ(SystemFile(fits), removes[0]);
}

// Both fields of a failure line are shown as they stand, in the ANSI code page.
TEST_F(RemovalTest, EachLayoutKeyIsDeletedAndFailuresShowTheDescriptionFirst) {
  ReadTable({{"a.dll", "00000409, Swiss German"},
             {"b.dll", ""},
             {"c.dll", "0000040\xE9 Caf\xE9"},
             {"d.dll", "00000407,German"}});
  AddKey(kLayouts + "00000409");
  AddKey(kLayouts + "00000407");
  test_double::Fail(test_double::Service::kDeleteMachineKey, kLayouts + "00000407",
                    os::kErrorAccessDenied);
  RemoveLayoutKeys();
  EXPECT_EQ(".Could not delete registry key <Caf\xE9>=<" + kLayouts +
                "0000040\xE9>\n.Could not delete registry key <German>=<" + kLayouts +
                "00000407>\n.",
            machine().output);
  EXPECT_FALSE(HasKey(kLayouts + "00000409"));
  EXPECT_EQ(1u, std::count_if(machine().calls.begin(), machine().calls.end(),
                              [](const test_double::Call& call) {
                                return call.service == "ReadProfileString" &&
                                       call.arguments ==
                                           std::vector<std::string>{"files", "b.dll", kSetupFile};
                              }));
}

TEST_F(RemovalTest, AnEntryWithoutADescriptionShowsAnEmptyOne) {
  ReadTable({{"a.dll", "00000409"}});
  RemoveLayoutKeys();
  EXPECT_EQ("Could not delete registry key <>=<" + kLayouts + "00000409>\n.", machine().output);
}

// Only an identifier that names the layout's own key, whole, is acted on. One
// that runs to the end of a value read of 78 or 79 characters may have been
// cut (78: a quoted value cut at its closing quote reads so).
TEST_F(RemovalTest, OnlyIdentifiersThatNameTheirOwnKeyWholeAreDeleted) {
  const std::string cut(79, '9');
  const std::string mayBeCut(78, '8');
  const std::string longest(77, '7');
  const struct {
    std::string value;
    std::string identifier;
    std::string description;
    bool actedOn;
  } cases[] = {
      {"00000409\\Layout,x", "00000409\\Layout", "x", false},
      {"00000409\\,x", "00000409\\", "x", false},
      {"\\,x", "\\", "x", false},
      {cut, cut, "", false},
      {cut + "0", cut, "", false},
      {mayBeCut, mayBeCut, "", false},
      {".,x", ".", "x", true},
      {"..,x", "..", "x", true},
      {"0000/0409,x", "0000/0409", "x", true},
      {longest, longest, "", true},
      {mayBeCut + ",x", mayBeCut, "", true},  // its comma is read, the "x" is not
  };
  for (const auto& c : cases) {
    ResetProgramState();
    ReadTable({{"a.dll", c.value}});
    AddKey(kLayouts + c.identifier);
    AddKey(kLayouts + "00000409");
    RemoveLayoutKeys();
    if (c.actedOn) {
      EXPECT_EQ(".", machine().output) << c.value;
      EXPECT_EQ(std::vector<std::string>{kLayouts + c.identifier}, PathsGiven("DeleteMachineKey"))
          << c.value;
      EXPECT_FALSE(HasKey(kLayouts + c.identifier)) << c.value;
    } else {
      EXPECT_EQ("Could not delete registry key <" + c.description + ">=<" + kLayouts +
                    c.identifier + ">\n.",
                machine().output)
          << c.value;
      EXPECT_EQ(std::vector<std::string>{}, PathsGiven("DeleteMachineKey")) << c.value;
      EXPECT_EQ(2u, machine().keys.size()) << c.value;
    }
  }
}

TEST_F(RemovalTest, NoValuesMeansNoOutputInTheRegistryPass) {
  ReadTable({{"a.dll", ""}, {"b.dll", ""}});
  RemoveLayoutKeys();
  EXPECT_EQ("", machine().output);
  EXPECT_EQ(std::vector<std::string>{}, PathsGiven("DeleteMachineKey"));
}

}  // namespace
