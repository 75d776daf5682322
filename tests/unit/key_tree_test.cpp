// A key tree that another process changes while sorvalin-backup reads it:
// keys.reg holds the whole tree, each key and value once, or the key is
// NOT SAVED and nothing of it is there.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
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

const std::string kLayouts = "System\\CurrentControlSet\\control\\keyboard layouts\\";
const std::u16string kKey = test_double::WideOf(kLayouts + "d0010409");
const std::u16string kOther = test_double::WideOf(kLayouts + "d0020409");

test_double::Value Sz(const std::u16string& name, const std::u16string& text) {
  return {name, os::kRegSz, Utf16(text) + std::string(2, '\0')};
}

// The saved key: five values and five subkeys, each with a value of its own;
// and a second key, which never changes. Neither names its line's DLL as
// its "Layout File": a backup of them warns, with status 4.
void MakeTree() {
  WriteSetupFile({{"kbda.dll", "d0010409, A"}, {"kbdb.dll", "d0020409, B"}});
  auto& keys = test_double::machine().keys;
  for (char16_t n = u'0'; n < u'5'; ++n) {
    keys[kKey].values.push_back(Sz(u"v" + std::u16string(1, n), u"data"));
  }
  for (const char16_t* name : {u"A", u"B", u"C", u"D", u"E"}) {
    keys[kKey + u"\\" + name].values = {Sz(u"in", name)};
  }
  keys[kOther].values = {Sz(u"Layout File", u"B")};
}

void DeleteSubkey(const std::u16string& name) {
  auto& keys = test_double::machine().keys;
  for (auto at = keys.begin(); at != keys.end();) {
    const std::u16string& path = at->first;
    bool below = path.compare(0, kKey.size() + 1 + name.size(), kKey + u"\\" + name) == 0 &&
                 (path.size() == kKey.size() + 1 + name.size() ||
                  path[kKey.size() + 1 + name.size()] == u'\\');
    at = below ? keys.erase(at) : std::next(at);
  }
}

void Touch() { ++test_double::machine().keys[kKey].lastWrite; }

// What another process does to the saved key: a change, and whether it
// writes the key's time of last write as the registry does.
const std::map<std::string, std::function<void()>> kChanges = {
    {"subkey deleted",
     [] {
       DeleteSubkey(u"A");
       Touch();
     }},
    {"subkey added",
     [] {
       test_double::machine().keys[kKey + u"\\0"].values = {Sz(u"in", u"0")};
       Touch();
     }},
    {"value deleted",
     [] {
       auto& values = test_double::machine().keys[kKey].values;
       values.erase(values.begin());
       Touch();
     }},
    {"value added",
     [] {
       auto& values = test_double::machine().keys[kKey].values;
       values.insert(values.begin(), Sz(u"new", u"first"));
       Touch();
     }},
    // Neither counts nor the time show these.
    {"value data changed, time kept",
     [] { test_double::machine().keys[kKey].values[2] = Sz(u"v2", u"other"); }},
    {"subkey replaced, time kept",
     [] {
       DeleteSubkey(u"A");
       test_double::machine().keys[kKey + u"\\Z"];
     }},
};

struct Outcome {
  int status;
  std::string keys;
  std::string list;
  size_t cuts;
  std::string cutCalls;
};

Outcome Finish(int status) {
  auto saved = [](const char* name) {
    auto found = test_double::machine().files.find(kFolder + "\\" + name);
    return found == test_double::machine().files.end() ? std::string("(none)")
                                                       : found->second.content;
  };
  std::string cutCalls;
  for (const auto& call : test_double::machine().CallsOf("CutFile")) cutCalls += call.Text();
  return {status, saved("keys.reg"), saved("list.txt"),
          test_double::machine().CallsOf("CutFile").size(), cutCalls};
}

// The backup of the tree as it stands once the change is made, held still:
// what a backup that met the change must give.
Outcome StillBackup(std::map<std::u16string, test_double::Key> keys) {
  ResetBackupState();
  MakeTree();
  test_double::machine().keys = keys;
  return Finish(PerformBackup());
}

class KeyTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetBackupState();
    MakeTree();
  }
  // change runs before the listing of index (of subkeys or of values) of the
  // saved key, on the read-th listing of that index: the check pass of the
  // first read is 1, its write pass 2.
  void ChangeAt(bool subkeys, unsigned long index, int read, std::function<void()> change) {
    auto count = std::make_shared<int>(0);
    test_double::BeforeListing hook = [=](const std::u16string& key, unsigned long at) {
      if (key == kKey && at == index && ++*count == read) change();
    };
    (subkeys ? test_double::machine().beforeSubkeyListed
             : test_double::machine().beforeValueListed) = hook;
  }
};

// A change before the first, a middle or the last entry of the subkeys or
// values, in the check pass or the write pass of the first read: a later
// read holds still and is saved, and keys.reg is that of the tree held
// still, as it was before or after the change, each key and value once.
TEST_F(KeyTreeTest, AChangeWhileItIsReadIsReadAgainAndSavedWhole) {
  for (const auto& change : kChanges) {
    const bool subkeys = change.first.find("subkey") != std::string::npos;
    for (unsigned long index : {0ul, 2ul, 4ul}) {
      for (int read : {1, 2}) {
        const std::string what =
            change.first + " at " + std::to_string(index) + (read == 1 ? ", check" : ", write");
        SetUp();
        const Outcome before = StillBackup(test_double::machine().keys);
        SetUp();
        ChangeAt(subkeys, index, read, change.second);
        const Outcome run = Finish(PerformBackup());
        const Outcome after = StillBackup(test_double::machine().keys);
        EXPECT_EQ(BACKUP_SAVED_WITH_WARNINGS, run.status) << what << run.list;
        EXPECT_TRUE(run.keys == after.keys || run.keys == before.keys) << what;
        EXPECT_TRUE(run.list == after.list || run.list == before.list) << what;
      }
    }
  }
}

// A tree that changes at each read is NOT SAVED after three, with nothing of
// it in keys.reg; the other key is saved.
TEST_F(KeyTreeTest, ATreeThatChangesAtEachReadIsNotSaved) {
  const struct {
    const char* what;
    bool subkeys;
    std::function<void()> change;
  } cases[] = {
      {"a subkey added and deleted", true,
       [] {
         auto& keys = test_double::machine().keys;
         if (keys.count(kKey + u"\\0") != 0) {
           DeleteSubkey(u"0");
         } else {
           keys[kKey + u"\\0"];
         }
         Touch();
       }},
      // Each read sees the same counts and data, but the time of last write
      // moves on: a value written again and again.
      {"a value written with its own data", false, Touch},
  };
  for (const auto& c : cases) {
    SetUp();
    test_double::BeforeListing hook = [&c](const std::u16string& key, unsigned long at) {
      if (key == kKey && at == 1) c.change();
    };
    (c.subkeys ? test_double::machine().beforeSubkeyListed
               : test_double::machine().beforeValueListed) = hook;
    const Outcome run = Finish(PerformBackup());
    EXPECT_EQ(BACKUP_NOT_ALL_SAVED, run.status) << c.what;
    EXPECT_NE(
        std::string::npos,
        run.list.find("key <" + kLayouts +
                      "d0010409>: NOT SAVED: its keys changed while it was read, 3 times\r\n"))
        << c.what << run.list;
    EXPECT_EQ(std::string::npos, run.keys.find(Utf16(u"d0010409"))) << c.what;
    EXPECT_NE(std::string::npos, run.keys.find(Utf16(u"d0020409]"))) << c.what;
  }
}

// Each read lists one subkey twice in place of another (one added before it,
// one deleted after it), with the same counts, time and data each time: the
// name listed twice in a row shows it, and the key is never saved with a
// key twice.
TEST_F(KeyTreeTest, ASubkeyListedTwiceIsNeverSaved) {
  test_double::machine().beforeSubkeyListed = [](const std::u16string& key, unsigned long at) {
    if (key != kKey) return;
    auto& keys = test_double::machine().keys;
    if (at == 0) {
      DeleteSubkey(u"0");
      keys[kKey + u"\\E"].values = {Sz(u"in", u"E")};
    }
    if (at == 2) {
      DeleteSubkey(u"E");
      keys[kKey + u"\\0"];
    }
  };
  const Outcome run = Finish(PerformBackup());
  EXPECT_EQ(BACKUP_NOT_ALL_SAVED, run.status);
  EXPECT_NE(std::string::npos, run.list.find("d0010409>: NOT SAVED: its keys changed"));
  EXPECT_EQ(std::string::npos, run.keys.find(Utf16(u"d0010409")));
}

// A key of the tree deleted while it is read answers that it was deleted:
// the tree is read again, and saved without it.
TEST_F(KeyTreeTest, AKeyDeletedWhileItIsReadIsReadAgain) {
  auto deleted = std::make_shared<bool>(false);
  test_double::machine().beforeSubkeyListed = [deleted](const std::u16string& key, unsigned long) {
    if (key != kKey + u"\\C" || *deleted) return;
    *deleted = true;
    DeleteSubkey(u"C");
    Touch();
  };
  const Outcome run = Finish(PerformBackup());
  const Outcome still = StillBackup(test_double::machine().keys);
  EXPECT_EQ(BACKUP_SAVED_WITH_WARNINGS, run.status) << run.list;
  EXPECT_EQ(still.keys, run.keys);
  EXPECT_EQ(std::string::npos, run.keys.find(Utf16(u"d0010409\\C]")));
}

// What the write pass wrote before it met a change is cut off keys.reg
// again, back to where the tree began, and the tree is read once more.
TEST_F(KeyTreeTest, AChangeMetInTheWritePassIsCutOffTheFile) {
  ChangeAt(true, 2, 2, kChanges.at("subkey deleted"));
  const Outcome run = Finish(PerformBackup());
  const Outcome after = StillBackup(test_double::machine().keys);
  EXPECT_EQ(BACKUP_SAVED_WITH_WARNINGS, run.status);
  EXPECT_EQ(after.keys, run.keys);
  const size_t start = 2 + Utf16(u"Windows Registry Editor Version 5.00\r\n\r\n").size();
  EXPECT_EQ(1u, run.cuts);
  EXPECT_EQ(run.cutCalls,
            "CutFile(" + kFolder + "\\keys.reg.incomplete," + std::to_string(start) + ")");
}

// A change met in the write pass that cannot be cut off keys.reg leaves no
// keys.reg: its keys are NOT SAVED with the cut's error.
TEST_F(KeyTreeTest, AWriteThatCannotBeCutBackLeavesNoKeysFile) {
  ChangeAt(true, 2, 2, kChanges.at("subkey deleted"));
  test_double::Fail(test_double::Service::kCutFile, kFolder + "\\keys.reg.incomplete",
                    os::kErrorLockViolation);
  const Outcome run = Finish(PerformBackup());
  EXPECT_EQ(BACKUP_NOT_ALL_SAVED, run.status);
  EXPECT_EQ("(none)", run.keys);
  EXPECT_NE(std::string::npos, run.list.find("key <" + kLayouts + "d0010409>: NOT SAVED: error 33"))
      << run.list;
  EXPECT_NE(std::string::npos,
            run.list.find("keys.reg>: NOT SAVED: error 33 while writing keys.reg.incomplete"))
      << run.list;
}

}  // namespace
