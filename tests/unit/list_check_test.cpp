// sorvalin-backup's list against what sorvalin's own passes delete: one
// table of setup files and machines, each run through the companion's plan
// and then through sorvalin's two removal passes, on the one machine of the
// test double. The list must name exactly what the passes try to delete, in
// their order, and everything they delete.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "backup/plan.h"
#include "platform/double/machine.h"
#include "program_state.h"
#include "run/run.h"
#include "setup_file/setup_file.h"

namespace {

const std::string kSystem = "C:\\WINDOWS\\system32\\";
const std::string kLayouts = "System\\CurrentControlSet\\control\\keyboard layouts\\";

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> entries;  // the setup file
  std::vector<std::string> files;                            // in the system directory
  std::vector<std::string> keys;                             // layout identifiers
};

// (kind, path) of each item, "file" or "key".
using Items = std::vector<std::pair<std::string, std::string>>;

Items ListOfThePlan() {
  Items list;
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    if (Plan.files[i].state != ITEM_LEFT_ALONE) list.push_back({"file", Plan.files[i].path});
  }
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    ItemState state = Plan.keys[i].state;
    if (state != ITEM_LEFT_ALONE && state != ITEM_NO_KEY)
      list.push_back({"key", Plan.keys[i].path});
  }
  return list;
}

// What the passes tried to delete, from the calls they made.
Items Deletions() {
  Items tried;
  for (const auto& call : test_double::machine().CallsOf("RemoveFile")) {
    tried.push_back({"file", call.arguments.at(0)});
  }
  for (const auto& call : test_double::machine().CallsOf("DeleteMachineKey")) {
    tried.push_back({"key", call.arguments.at(0)});
  }
  return tried;
}

// Whether an item of the list names the file or key of path, by the
// machine's name rule.
bool Listed(const Items& list, const std::string& kind, const std::string& path) {
  for (const auto& item : list) {
    if (item.first != kind) continue;
    std::u16string exact;
    if (kind == "file" && test_double::FindFile(item.second) == path) return true;
    if (kind == "key" &&
        test_double::FindKey(test_double::machine().keys, test_double::WideOf(item.second),
                             &exact) &&
        exact == test_double::WideOf(path)) {
      return true;
    }
  }
  return false;
}

TEST(ListCheckTest, TheListNamesExactlyWhatSorvalinDeletes) {
  const std::string cut(79, '1');
  const std::vector<Case> cases = {
      {"plain entries, one without a value",
       {{"kbda.dll", "d0010409, Alder"}, {"kbdb.dll", ""}},
       {"kbda.dll", "kbdb.dll", "kbdus.dll"},
       {"d0010409", "00000409"}},
      {"names in another case and with a trailing dot",
       {{"KBDA.DLL", "D0010409"}, {"kbdc.dll.", "d0030409 Cedar"}},
       {"kbda.dll", "kbdc.dll"},
       {"d0010409", "d0030409"}},
      {"nothing on the machine", {{"kbdm.dll", "d0090409"}}, {}, {}},
      {"names that are not plain file names",
       {{"a\\b.dll", "d0010409"}, {"c:d.dll", ""}, {"..", ""}, {".", ""}, {"e/f.dll", ""}},
       {"b.dll", "d.dll"},
       {"d0010409"}},
      {"identifiers sorvalin refuses",
       {{"kbdx.dll", "d00\\0409"}, {"kbdy.dll", cut}, {"kbdq.dll", "\"d0050409\""}},
       {"kbdx.dll", "kbdy.dll", "kbdq.dll"},
       {"d0050409"}},
      {"one file and key under two spellings",
       {{"kbda.dll", "d0010409"}, {"KBDA.DLL", "D0010409"}},
       {"kbda.dll"},
       {"d0010409"}},
      {"device names and code page 1252",
       {{"con", ""}, {"nul.dll", "d0020409"}, {"caf\xE9.dll", "d0060409"}},
       {"caf\xE9.dll"},
       {"d0060409"}},
  };
  for (const Case& c : cases) {
    ResetProgramState();
    InstallSetupFile(c.entries);
    for (const std::string& file : c.files) test_double::machine().files[kSystem + file];
    for (const std::string& key : c.keys) AddKey(kLayouts + key);
    const std::set<std::string> filesBefore = test_double::machine().Paths(false);
    const test_double::Hive keysBefore = test_double::machine().keys;

    LocateProgramDirectory();
    ASSERT_TRUE(ReadKeyboardFileTable()) << c.name;
    PlanBackup();
    const Items list = ListOfThePlan();
    RemoveKeyboardFiles();
    RemoveLayoutKeys();

    EXPECT_EQ(Deletions(), list) << c.name;

    // Everything deleted is named by the list, on the machine as it was.
    std::vector<std::pair<std::string, std::string>> deleted;
    for (const std::string& path : filesBefore) {
      if (test_double::machine().files.count(path) == 0) deleted.push_back({"file", path});
    }
    for (const auto& key : keysBefore) {
      if (test_double::machine().keys.count(key.first) == 0) {
        deleted.push_back({"key", test_double::AnsiOf(key.first)});
      }
    }
    for (const std::string& path : filesBefore) test_double::machine().files[path];
    test_double::machine().keys = keysBefore;
    for (const auto& item : deleted) {
      EXPECT_TRUE(Listed(list, item.first, item.second)) << c.name << ": " << item.second;
    }
  }
}

}  // namespace
