// Registry keys as directories: how the emulation stores them. How key paths
// are read and what deleting a key answers are in the conformance suite.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "machine_fixture.h"
#include "platform/platform.h"
#include "platform/posix/machine.h"
#include "platform/posix/registry.h"

namespace {

const char kLayouts[] = "System\\CurrentControlSet\\control\\keyboard layouts";

// Deletes a key as a run of that one deletion does, ending as the run ends.
long DeleteKey(const std::string& key) {
  long result = os::DeleteMachineKey(key.c_str());
  os::posix::FinishKeyDeletions();
  return result;
}

class RegistryTest : public MachineTest {
 protected:
  std::string Hive(const std::string& relative) {
    return Host("registry/HKEY_LOCAL_MACHINE/" + relative);
  }
  std::string Layout(const char* id) { return std::string(kLayouts) + "\\" + id; }
  std::string Create(const std::string& key) {
    char host[os::posix::kHostPathSize];
    EXPECT_EQ(os::posix::CreateMachineKey(key.c_str(), host, sizeof host), os::kErrorSuccess);
    return host;
  }
};

TEST_F(RegistryTest, StoresKeysAsDirectories) {
  EXPECT_EQ(Create("Software\\Meridale"), Hive("Software/Meridale"));
  EXPECT_EQ(os::posix::SetMachineValue("Software\\Meridale", "Layout", "a"), os::kErrorSuccess);
  struct stat info;
  ASSERT_EQ(stat(Hive("Software/Meridale/Layout").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(RegistryTest, EscapesNamesADirectoryCannotCarry) {
  const struct {
    const char* key;
    const char* host;
  } cases[] = {
      {"a/b", "a%2Fb"}, {".", "%2E"}, {"..", "%2E%2E"},           {"100%", "100%25"},
      {"...", "..."},   {".x", ".x"}, {"caf\xe9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Create(std::string("Esc\\") + c.key), Hive(std::string("Esc/") + c.host)) << c.key;
    EXPECT_EQ(DeleteKey((std::string("Esc\\") + c.key)), os::kErrorSuccess);
  }
  EXPECT_TRUE(Exists(Hive("Esc")));
}

TEST_F(RegistryTest, NeverFollowsALinkOnTheWay) {
  // Outside the root, what the layouts key would hold behind the link.
  std::string outside = root_ + "-outside";
  MakeHostDirectory(outside + "/CurrentControlSet/Control/Keyboard Layouts/d0010409");
  WriteHostFile(outside + "/CurrentControlSet/Control/Keyboard Layouts/d0010409/Layout File", "x");
  Create("Software");
  ASSERT_EQ(symlink(outside.c_str(), Hive("System").c_str()), 0);
  EXPECT_EQ(DeleteKey(Layout("d0010409")), os::kErrorFileNotFound);
  EXPECT_EQ(DeleteKey("System\\CurrentControlSet"), os::kErrorFileNotFound);
  EXPECT_EQ(DeleteKey("system"), os::kErrorAccessDenied);  // the link itself
  EXPECT_TRUE(Exists(outside + "/CurrentControlSet/Control/Keyboard Layouts/d0010409/Layout File"));
  EXPECT_TRUE(Exists(Hive("System")));
  std::string command = "rm -rf '" + outside + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// The bytes of each regular file of a host directory, by name.
using Values = std::map<std::string, std::string>;
Values ReadValues(const std::string& directory) {
  Values values;
  if (DIR* listing = opendir(directory.c_str())) {
    while (struct dirent* entry = readdir(listing)) {
      std::string path = directory + "/" + entry->d_name;
      struct stat info;
      if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      std::ifstream file(path, std::ios::binary);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      values[entry->d_name] = bytes.str();
    }
    closedir(listing);
  }
  return values;
}

// A link to a key that holds values, whether its target is written from the
// root or from the link's own folder: the link is no key to delete, and the
// key it names keeps every value.
TEST_F(RegistryTest, KeepsAKeyWhoseDirectoryIsALink) {
  const Values values = {{"Layout File", "KBDA.DLL"}, {"Layout Text", "Alpha"}};
  for (const char* target : {"absolute", "../Real"}) {
    SCOPED_TRACE(target);
    for (const auto& value : values) {
      ASSERT_EQ(os::posix::SetMachineValue("Real", value.first.c_str(), value.second.c_str()), 0);
    }
    Create("Links");
    std::string written = std::string(target) == "absolute" ? Hive("Real") : target;
    ASSERT_EQ(symlink(written.c_str(), Hive("Links/Key").c_str()), 0);
    EXPECT_EQ(DeleteKey("Links\\Key"), os::kErrorAccessDenied);
    EXPECT_TRUE(Exists(Hive("Links/Key")));
    EXPECT_EQ(ReadValues(Hive("Real")), values);
    ASSERT_EQ(unlink(Hive("Links/Key").c_str()), 0);
  }
}

// A parent key moved out of the root takes no later deletion with it: each
// key is found from the hive again, below the parent now in place or nowhere,
// whatever the case of its folder's name.
TEST_F(RegistryTest, NeverDeletesBelowAKeyMovedOut) {
  std::string moved = root_ + "-moved";
  MakeHostDirectory(moved);
  std::string control = Hive("System/CurrentControlSet/Control");
  WriteHostFile(control + "/Keyboard Layouts/d0010409/Layout File", "a");
  WriteHostFile(control + "/Keyboard Layouts/d0020409/Layout File", "b");
  EXPECT_EQ(DeleteKey(Layout("d0010409")), os::kErrorSuccess);
  ASSERT_EQ(rename((control + "/Keyboard Layouts").c_str(), (moved + "/layouts").c_str()), 0);
  MakeHostDirectory(control + "/KEYBOARD LAYOUTS");
  EXPECT_EQ(DeleteKey(Layout("d0020409")), os::kErrorFileNotFound);
  WriteHostFile(control + "/KEYBOARD LAYOUTS/d0020409/Layout File", "c");
  EXPECT_EQ(DeleteKey(Layout("d0020409")), os::kErrorSuccess);
  EXPECT_EQ(Entries(control + "/KEYBOARD LAYOUTS"), std::set<std::string>{});
  EXPECT_TRUE(Exists(moved + "/layouts/d0020409/Layout File"));
  EXPECT_EQ(std::system(("rm -rf '" + moved + "'").c_str()), 0);
}

class AllOrNothingTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    ASSERT_EQ(os::posix::SetMachineValue(Layout("d0010409").c_str(), "Layout File", "a"), 0);
    ASSERT_EQ(os::posix::SetMachineValue(Layout("d0010409").c_str(), "Layout Text", "b"), 0);
    layouts_ = Hive("System/CurrentControlSet/control/keyboard layouts");
    key_ = layouts_ + "/d0010409";
  }
  int DeleteUnprivileged(const std::string& key) {
    return RunUnprivileged([&] { return static_cast<int>(DeleteKey(key)); });
  }
  std::string layouts_, key_;
};

TEST_F(AllOrNothingTest, KeepsEveryValueWhenTheParentCannotBeWritten) {
  ASSERT_EQ(chmod(layouts_.c_str(), 0555), 0);
  EXPECT_EQ(DeleteUnprivileged(Layout("d0010409")), os::kErrorAccessDenied);
  EXPECT_EQ(Entries(key_), (std::set<std::string>{"Layout File", "Layout Text"}));
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{"d0010409"});
}

TEST_F(AllOrNothingTest, PutsTheKeyBackWhenItsValuesCannotBeRemoved) {
  ASSERT_EQ(chmod(key_.c_str(), 0555), 0);
  EXPECT_EQ(DeleteUnprivileged(Layout("d0010409")), os::kErrorAccessDenied);
  EXPECT_EQ(Entries(key_), (std::set<std::string>{"Layout File", "Layout Text"}));
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{"d0010409"});
}

TEST_F(AllOrNothingTest, DeletesWhenTheParentCanBeWritten) {
  EXPECT_EQ(DeleteUnprivileged(Layout("d0010409")), os::kErrorSuccess);
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{});
}

// Folders of other keys left aside, values and all, block no later key.
TEST_F(AllOrNothingTest, DeletesBesideKeysLeftAsideWithValues) {
  WriteHostFile(layouts_ + "/%%deleted/Layout File", "x");
  WriteHostFile(layouts_ + "/%%deleted-1/Layout File", "x");
  EXPECT_EQ(DeleteKey(Layout("d0010409")), os::kErrorSuccess);
  EXPECT_EQ(Entries(layouts_), (std::set<std::string>{"%%deleted", "%%deleted-1"}));
  EXPECT_EQ(Entries(layouts_ + "/%%deleted"), std::set<std::string>{"Layout File"});
}

// Two runs deleting keys of one parent at once: each key goes whole, and
// none is ever put back under another's name.
TEST_F(AllOrNothingTest, TwoRunsInOneParentTakeOnlyTheirOwnKeys) {
  constexpr int kKeys = 300;
  for (int i = 0; i < kKeys; ++i) {
    for (const char* run : {"a", "b"}) {
      std::string key = Layout((run + std::to_string(i)).c_str());
      ASSERT_EQ(os::posix::SetMachineValue(key.c_str(), "Layout File", run), 0);
    }
  }
  auto delete_all = [&](const char* run) {
    int failed = 0;
    for (int i = 0; i < kKeys; ++i) {
      std::string key = Layout((run + std::to_string(i)).c_str());
      if (DeleteKey(key) != os::kErrorSuccess) ++failed;
    }
    return failed;
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(delete_all("b") == 0 ? 0 : 1);
  EXPECT_EQ(delete_all("a"), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Entries(layouts_), (std::set<std::string>{"d0010409"}));
}

TEST_F(AllOrNothingTest, DeletesAKeyOfManyValues) {
  // More values than one read of the directory lists.
  for (int i = 0; i < 300; ++i) {
    std::string name = "Value with a long name, number " + std::to_string(i);
    ASSERT_EQ(os::posix::SetMachineValue(Layout("d0010409").c_str(), name.c_str(), "x"), 0);
  }
  EXPECT_EQ(DeleteKey(Layout("d0010409")), os::kErrorSuccess);
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{});
}

// The values a deleted key holds in the tests below: the default value ("%"),
// and one named as the key itself among them.
const Values kFiveValues = {{"Layout File", "KBDA.DLL"},
                            {"Layout Text", "Alpha"},
                            {"d0010409", "named as its key"},
                            {"Layout Id", "0001"},
                            {"%", "the default value"}};

enum class Fault { kMoveFails, kValueAppears, kSubkeyAppears };
Fault injected_fault;
size_t faulty_move;

bool InjectFault(int key, size_t index) {
  if (index != faulty_move) return true;
  switch (injected_fault) {
    case Fault::kMoveFails:
      return false;
    case Fault::kValueAppears:
      close(openat(key, "Appeared", O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
      return true;
    case Fault::kSubkeyAppears:
      mkdirat(key, "Appeared", 0777);
      return true;
  }
  return true;
}

class FaultTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    layouts_ = Hive("System/CurrentControlSet/control/keyboard layouts");
    key_ = layouts_ + "/d0010409";
  }
  void TearDown() override {
    os::posix::SetValueMoveHookForTesting(nullptr);
    os::posix::SetDeletionStepHookForTesting(nullptr);
    RegistryTest::TearDown();
  }
  void WriteValues(const std::string& key, const Values& values) {
    for (const auto& value : values) WriteHostFile(key + "/" + value.first, value.second);
  }
  std::string layouts_, key_;
};

// Whichever step of the deletion fails, the key stays whole under its name.
TEST_F(FaultTest, KeepsTheKeyWholeWhereverTheDeletionFails) {
  const struct {
    const char* what;
    size_t move;
    Fault fault;
  } cases[] = {
      {"the first value does not move", 0, Fault::kMoveFails},
      {"a middle value does not move", 2, Fault::kMoveFails},
      {"the last value does not move", 4, Fault::kMoveFails},
      {"a value appears while the key goes", 4, Fault::kValueAppears},
      {"a subkey appears while the key goes", 2, Fault::kSubkeyAppears},
  };
  os::posix::SetValueMoveHookForTesting(InjectFault);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteValues(key_, kFiveValues);
    injected_fault = c.fault;
    faulty_move = c.move;
    EXPECT_EQ(DeleteKey(Layout("d0010409")), os::kErrorAccessDenied);
    Values expected = kFiveValues;
    if (c.fault == Fault::kValueAppears) expected["Appeared"] = "";
    EXPECT_EQ(ReadValues(key_), expected);
    EXPECT_EQ(Entries(layouts_), std::set<std::string>{"d0010409"});
    std::remove((key_ + "/Appeared").c_str());
  }
  os::posix::SetValueMoveHookForTesting(nullptr);
  EXPECT_EQ(DeleteKey(Layout("d0010409")), os::kErrorSuccess);
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{});
}

// What a test does in a deletion as another process would: at one step, or
// before a value's move (false fails that move).
os::posix::DeletionStep acted_step;
std::function<void()> step_action;
void ActAtStep(int, os::posix::DeletionStep step) {
  if (step == acted_step && step_action) step_action();
}
std::function<bool(int key, size_t index)> move_action;
bool ActAtMove(int key, size_t index) { return !move_action || move_action(key, index); }

// Turns every value left in the key folder into a subkey of the same name
// that holds a value; the names turned.
std::set<std::string> TurnValuesIntoSubkeys(int key) {
  std::set<std::string> turned;
  int listingFd = openat(key, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listingFd >= 0 ? fdopendir(listingFd) : nullptr;
  while (struct dirent* entry = listing ? readdir(listing) : nullptr) {
    struct stat info;
    if (fstatat(key, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    std::string name = entry->d_name;
    if (unlinkat(key, name.c_str(), 0) != 0 || mkdirat(key, name.c_str(), 0777) != 0) continue;
    int subkey = openat(key, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(openat(subkey, "Layout File", O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    close(subkey);
    turned.insert(name);
  }
  if (listing) closedir(listing);
  return turned;
}

// Another process turns the values not yet moved into subkeys while the key
// is deleted: each folder is seen for what it is once moved, goes back with
// every value moved before it, and the key fails whole. No later deletion in
// the parent takes such a folder for a key.
TEST_F(FaultTest, FailsWholeWhenValuesTurnIntoSubkeys) {
  WriteValues(key_, kFiveValues);
  std::set<std::string> turned;
  move_action = [&](int key, size_t index) {
    if (index == 2) turned = TurnValuesIntoSubkeys(key);
    return true;
  };
  os::posix::SetValueMoveHookForTesting(ActAtMove);
  EXPECT_EQ(DeleteKey(Layout("d0010409")), os::kErrorAccessDenied);
  os::posix::SetValueMoveHookForTesting(nullptr);
  ASSERT_EQ(turned.size(), 3u);
  Values expected = kFiveValues;
  for (const std::string& name : turned) {
    expected.erase(name);
    EXPECT_EQ(Entries(key_ + "/" + name), std::set<std::string>{"Layout File"}) << name;
  }
  EXPECT_EQ(ReadValues(key_), expected);
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{"d0010409"});
  EXPECT_EQ(DeleteKey(Layout("d0990409")), os::kErrorFileNotFound);
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{"d0010409"});
  EXPECT_EQ(ReadValues(key_), expected);
}

// Another process swaps an empty folder in for the key between its reading
// and its move into the journal, and moves the key away: the folder goes
// back, and the key keeps every value where it went.
TEST_F(FaultTest, RefusesAFolderSwappedInForTheKey) {
  WriteValues(key_, kFiveValues);
  std::string away = Host("away");
  acted_step = os::posix::DeletionStep::kBeforeKeyMove;
  step_action = [&] {
    EXPECT_EQ(rename(key_.c_str(), away.c_str()), 0);
    EXPECT_EQ(mkdir(key_.c_str(), 0777), 0);
  };
  os::posix::SetDeletionStepHookForTesting(ActAtStep);
  EXPECT_EQ(DeleteKey(Layout("d0010409")), os::kErrorAccessDenied);
  EXPECT_EQ(ReadValues(away), kFiveValues);
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{"d0010409"});
  EXPECT_EQ(Entries(key_), std::set<std::string>{});
}

// Another process moves the layouts key out of the machine root while a key
// of it is deleted. Before the commit, the deletion fails whole and the key
// keeps every value where it went; after it, the values are not cleared out
// there but left in the journal, which is named on standard error. A large
// key's values stop moving at the next chunk.
TEST_F(FaultTest, NeverEmptiesAParentMovedOutOfTheRoot) {
  using os::posix::DeletionStep;
  const std::string moved = root_ + "-moved";
  const std::string moved_layouts = moved + "/layouts";
  const struct {
    const char* what;
    bool during_moves;
    DeletionStep step;
    long answer;
  } cases[] = {
      {"before the key goes aside", false, DeletionStep::kBeforeKeyMove, os::kErrorAccessDenied},
      {"while a large key's values move", true, DeletionStep::kBeforeKeyMove,
       os::kErrorAccessDenied},
      {"before the commit", false, DeletionStep::kValuesAside, os::kErrorAccessDenied},
      {"after the commit", false, DeletionStep::kCommitted, os::kErrorSuccess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Values values = kFiveValues;
    for (int i = 0; c.during_moves && i < 300; ++i) {
      values["Value with a long name, number " + std::to_string(i)] = std::to_string(i);
    }
    WriteValues(key_, values);
    MakeHostDirectory(moved);
    auto move_out = [&] { EXPECT_EQ(rename(layouts_.c_str(), moved_layouts.c_str()), 0); };
    size_t moved_at = 0, last_move = 0;
    move_action = [&](int, size_t index) {
      if (c.during_moves && index == 5) move_out();
      if (c.during_moves && index == 5) moved_at = index;
      last_move = index;
      return true;
    };
    acted_step = c.step;
    step_action = c.during_moves ? std::function<void()>() : move_out;
    os::posix::SetValueMoveHookForTesting(ActAtMove);
    os::posix::SetDeletionStepHookForTesting(ActAtStep);
    std::string said =
        CaptureStandardError([&] { EXPECT_EQ(DeleteKey(Layout("d0010409")), c.answer); });
    os::posix::SetValueMoveHookForTesting(nullptr);
    os::posix::SetDeletionStepHookForTesting(nullptr);
    EXPECT_FALSE(Exists(layouts_));
    if (c.answer == os::kErrorSuccess) {
      Values aside = values;
      aside["%%same"] = aside["d0010409"];
      aside.erase("d0010409");
      EXPECT_EQ(Entries(moved_layouts), std::set<std::string>{"%%deleting"});
      EXPECT_EQ(ReadValues(moved_layouts + "/%%deleting"), aside);
      EXPECT_EQ(said, "sorvalin: " + RealPath(moved_layouts + "/%%deleting") +
                          " holds what a deletion of a registry key left, and it could not be"
                          " cleared or put back under its key's name\n");
    } else {
      EXPECT_EQ(Entries(moved_layouts), std::set<std::string>{"d0010409"});
      EXPECT_EQ(ReadValues(moved_layouts + "/d0010409"), values);
      EXPECT_EQ(said, "");
    }
    if (c.during_moves) {
      EXPECT_EQ(moved_at, 5u);
      EXPECT_LT(last_move, values.size() - 1) << "every value moved";
    }
    EXPECT_EQ(std::system(("rm -rf '" + moved + "'").c_str()), 0);
  }
}

// An entry that no value name is stored as is no value: its key stays.
TEST_F(FaultTest, KeepsAKeyHoldingAnEntryOfNoValueName) {
  Values values = {{"Layout File", "KBDA.DLL"}, {"%%same", "no value"}};
  WriteValues(key_, values);
  EXPECT_EQ(DeleteKey(Layout("d0010409")), os::kErrorAccessDenied);
  EXPECT_EQ(ReadValues(key_), values);
}

// Journals as a killed run leaves them in the parent of d0020409, and what
// the next deletion in that parent makes of them: a key still in its journal
// goes back under its name with every value, one that was removed has its
// values cleared. Either way no journal is left.
TEST_F(FaultTest, UndoesOrClearsWhatAKilledRunLeft) {
  const Values values = {
      {"Layout File", "KBDB.DLL"}, {"Layout Text", "Beta"}, {"d0020409", "named as its key"}};
  const struct {
    const char* what;
    bool key_in_journal;
    std::set<std::string> moved;  // values moved out of the key
  } cases[] = {
      {"the journal made", false, {}},
      {"the key moved in", true, {}},
      {"some values moved out", true, {"Layout File", "d0020409"}},
      {"every value moved out", true, {"Layout File", "Layout Text", "d0020409"}},
      {"the key removed", false, {"Layout File", "d0020409"}},
  };
  const Values first = {{"Layout File", "a"}};
  WriteValues(key_, first);
  std::string journal = layouts_ + "/%%deleting";
  for (const auto& c : cases) {
    for (const char* deleted : {"d0990409", "d0020409"}) {
      SCOPED_TRACE(std::string(c.what) + ", then deleting " + deleted);
      MakeHostDirectory(journal);
      if (c.key_in_journal) MakeHostDirectory(journal + "/d0020409");
      for (const auto& value : values) {
        bool moved = c.moved.count(value.first) > 0;
        std::string name = value.first == "d0020409" ? "%%same" : value.first;
        if (moved) WriteHostFile(journal + "/" + name, value.second);
        if (!moved && c.key_in_journal)
          WriteHostFile(journal + "/d0020409/" + value.first, value.second);
      }
      bool restored = c.key_in_journal && std::string(deleted) == "d0990409";
      long answer = c.key_in_journal && !restored ? os::kErrorSuccess : os::kErrorFileNotFound;
      EXPECT_EQ(DeleteKey(Layout(deleted)), answer);
      std::set<std::string> left = {"d0010409"};
      if (restored) left.insert("d0020409");
      EXPECT_EQ(Entries(layouts_), left);
      if (restored) {
        EXPECT_EQ(ReadValues(layouts_ + "/d0020409"), values);
      }
      EXPECT_EQ(ReadValues(key_), first);
      std::system(("rm -rf '" + layouts_ + "/d0020409'").c_str());
    }
  }
}

// A key in its journal whose name was taken since cannot go back, not even
// over an empty key of that name: the journal stays, named once a run on
// standard error, and keeps the key whole. Beside it, a key with values is
// not deleted, and loses none.
TEST_F(FaultTest, NamesAJournalThatCannotBePutBack) {
  std::string journal = layouts_ + "/%%deleting";
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "an empty key made since" : "a key with a value made since");
    WriteHostFile(journal + "/d0020409/Layout File", "old");
    WriteHostFile(journal + "/Layout Text", "old text");
    MakeHostDirectory(layouts_ + "/d0020409");
    if (!empty) WriteHostFile(layouts_ + "/d0020409/Layout File", "new");
    WriteValues(key_, {{"Layout File", "a"}});
    std::string said = CaptureStandardError([&] {
      EXPECT_EQ(DeleteKey(Layout("d0990409")), os::kErrorFileNotFound);
      EXPECT_EQ(DeleteKey(Layout("d0010409")), os::kErrorAccessDenied);
    });
    EXPECT_EQ(said, "sorvalin: " + RealPath(journal) +
                        " holds what a deletion of a registry key left, and it could not be"
                        " cleared or put back under its key's name\n");
    EXPECT_EQ(ReadValues(journal + "/d0020409"),
              (Values{{"Layout File", "old"}, {"Layout Text", "old text"}}));
    Values made_since = empty ? Values() : Values{{"Layout File", "new"}};
    EXPECT_EQ(ReadValues(layouts_ + "/d0020409"), made_since);
    EXPECT_EQ(ReadValues(key_), (Values{{"Layout File", "a"}}));
    std::system(("rm -rf '" + journal + "' '" + layouts_ + "/d0020409'").c_str());
  }
}

// Journals the next run cannot simply undo, and what the next deletion in
// their parent makes of them: an in-place record whose key's name now holds
// no folder, and a journal of two key folders (no run leaves one), stay as
// they are, named on standard error, and the deletion of a key with values
// there is refused; a record whose key was made anew since (another folder
// under that name) is cleared, the new key left as it is.
TEST_F(FaultTest, LeavesWhatItCannotTellApartInAJournal) {
  enum Stands { kFile, kLink, kNewKey, kTwoFolders };
  const struct {
    const char* what;
    Stands stands;
  } cases[] = {
      {"a file under the recorded key's name", kFile},
      {"a link under the recorded key's name", kLink},
      {"a key made anew under the recorded name", kNewKey},
      {"two key folders", kTwoFolders},
  };
  const std::string journal = layouts_ + "/%%deleting";
  const std::string other = layouts_ + "/d0020409";
  const Values aside = {{"Layout Text", "left aside"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteValues(key_, {{"Layout File", "a"}});
    WriteValues(journal, aside);
    Values journal_values = aside;
    if (c.stands == kTwoFolders) {
      WriteHostFile(journal + "/d0020409/Layout File", "b");
      WriteHostFile(journal + "/d0030409/Layout File", "c");
    } else {
      // Recorded with an inode that no folder made here has.
      ASSERT_EQ(symlink("1/d0020409", (journal + "/%%in-place").c_str()), 0);
    }
    if (c.stands == kFile) WriteHostFile(other, "a file");
    if (c.stands == kLink) {
      ASSERT_EQ(symlink("d0010409", other.c_str()), 0);
    }
    if (c.stands == kNewKey) WriteValues(other, {{"Layout File", "new"}});
    std::set<std::string> journal_entries = Entries(journal);
    long answer = -1;
    std::string said = CaptureStandardError([&] { answer = DeleteKey(Layout("d0010409")); });
    if (c.stands == kNewKey) {
      EXPECT_EQ(answer, os::kErrorSuccess);
      EXPECT_EQ(said, "");
      EXPECT_EQ(Entries(layouts_), std::set<std::string>{"d0020409"});
      EXPECT_EQ(ReadValues(other), (Values{{"Layout File", "new"}}));
    } else {
      EXPECT_EQ(answer, os::kErrorAccessDenied);
      EXPECT_EQ(said, "sorvalin: " + RealPath(journal) +
                          " holds what a deletion of a registry key left, and it could not be"
                          " cleared or put back under its key's name\n");
      EXPECT_EQ(Entries(journal), journal_entries);
      EXPECT_EQ(ReadValues(journal), aside);
      EXPECT_EQ(ReadValues(key_), (Values{{"Layout File", "a"}}));
      if (c.stands == kTwoFolders) {
        EXPECT_EQ(ReadValues(journal + "/d0020409"), (Values{{"Layout File", "b"}}));
        EXPECT_EQ(ReadValues(journal + "/d0030409"), (Values{{"Layout File", "c"}}));
      }
      if (c.stands == kFile) {
        EXPECT_EQ(ReadValues(layouts_)["d0020409"], "a file");
      }
      if (c.stands == kLink) {
        EXPECT_TRUE(Exists(other));
      }
    }
    EXPECT_EQ(std::system(("rm -rf '" + layouts_ + "'").c_str()), 0);
  }
}

// A run started with SIGINT and SIGHUP ignored, as a script's background job
// is, keeps them ignored: sent SIGINT after its first key, it deletes every
// key and ends as it would have.
TEST_F(FaultTest, FinishesEveryKeyWithInterruptsIgnored) {
  const char* keys[] = {"d0010409", "d0020409", "d0030409"};
  for (const char* key : keys) WriteValues(layouts_ + "/" + key, {{"Layout File", key}});
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGINT, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    int failed = 0;
    for (const char* key : keys) {
      if (os::DeleteMachineKey(Layout(key).c_str()) != os::kErrorSuccess) ++failed;
      if (key == keys[0]) kill(getpid(), SIGINT);
    }
    os::posix::FinishKeyDeletions();
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{});
}

// Between the deletions of one run, the journal stays in the parent, empty;
// it goes when the run ends: at exit, at once when an interrupt waits to end
// the run, and before an interrupt that comes between two deletions ends it.
TEST_F(FaultTest, RemovesTheJournalWhenTheRunEnds) {
  const Values values = {{"Layout File", "KBDA.DLL"}};
  for (const char* end : {"exit", "interrupt during a deletion", "interrupt between deletions"}) {
    SCOPED_TRACE(end);
    WriteValues(key_, values);
    WriteValues(layouts_ + "/d0020409", values);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGTERM, SIG_DFL);
      bool kept = os::DeleteMachineKey(Layout("d0010409").c_str()) == os::kErrorSuccess &&
                  Entries(layouts_) == std::set<std::string>{"%%deleting", "d0020409"} &&
                  ReadValues(layouts_ + "/%%deleting").empty();
      if (std::string(end) == "exit") std::exit(kept ? 0 : 1);
      if (std::string(end) == "interrupt between deletions") {
        if (kept) raise(SIGTERM);
        _exit(1);
      }
      sigset_t interrupt;
      sigemptyset(&interrupt);
      sigaddset(&interrupt, SIGTERM);
      sigprocmask(SIG_BLOCK, &interrupt, nullptr);
      raise(SIGTERM);
      bool removed = os::DeleteMachineKey(Layout("d0020409").c_str()) == os::kErrorSuccess &&
                     Entries(layouts_).empty();
      _exit(kept && removed ? 0 : 1);
    }
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (std::string(end) == "interrupt between deletions") {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> left = std::string(end) == "interrupt during a deletion"
                                     ? std::set<std::string>{}
                                     : std::set<std::string>{"d0020409"};
    EXPECT_EQ(Entries(layouts_), left);
  }
}

// A run that ends while another run holds the lock of a parent where it kept
// its journal ends at once, and leaves that journal to the next run there.
TEST_F(FaultTest, NeverWaitsAtExitForAnotherRun) {
  WriteValues(key_, {{"Layout File", "a"}});
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    bool deleted = os::DeleteMachineKey(Layout("d0010409").c_str()) == os::kErrorSuccess;
    char byte;
    (void)!read(go[0], &byte, 1);
    std::exit(deleted ? 0 : 1);  // and the exit removes what the run kept
  }
  close(go[0]);
  // The lock is had once the child's deletion is done.
  int held = -1;
  for (int i = 0; i < 2000 && held < 0; ++i) {
    held = open(layouts_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held >= 0 && !Exists(key_) && Exists(layouts_ + "/%%deleting") &&
        flock(held, LOCK_EX) == 0) {
      break;
    }
    if (held >= 0) close(held);
    held = -1;
    usleep(5000);
  }
  ASSERT_GE(held, 0);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 400 && !ended; ++i) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) usleep(5000);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(ended) << "the run waited at exit";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{"%%deleting"});
  close(held);
  EXPECT_EQ(DeleteKey(Layout("d0990409")), os::kErrorFileNotFound);
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{});
}

// With too few descriptors left, whatever call a deletion runs out at: a
// journal made but not opened goes at once, none is left, and the key is
// whole under its name or gone.
TEST_F(FaultTest, LeavesNoJournalWhenDescriptorsRunOut) {
  bool refused_whole = false;
  for (int spare = 0; spare < 8; ++spare) {
    SCOPED_TRACE(std::to_string(spare) + " descriptors spare");
    WriteValues(key_, kFiveValues);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      struct rlimit few = {64, 64};
      setrlimit(RLIMIT_NOFILE, &few);
      int taken[64], count = 0;
      while (count < 64 && (taken[count] = dup(STDIN_FILENO)) >= 0) ++count;
      for (int i = 0; i < spare && count > 0; ++i) close(taken[--count]);
      long answer = os::DeleteMachineKey(Layout("d0010409").c_str());
      os::posix::FinishKeyDeletions();
      _exit(static_cast<int>(answer));
    }
    int status;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    int answer = WEXITSTATUS(status);
    std::set<std::string> left = Entries(layouts_);
    EXPECT_TRUE(left.empty() || left == std::set<std::string>{"d0010409"}) << *left.begin();
    if (!left.empty()) {
      EXPECT_EQ(ReadValues(key_), kFiveValues);
    }
    EXPECT_EQ(answer == os::kErrorSuccess, left.empty()) << answer;
    refused_whole = refused_whole || (answer == os::kErrorAccessDenied && !left.empty());
  }
  EXPECT_TRUE(refused_whole);
}

// The empty journal a run keeps in a parent is no subkey of it: once its
// last subkey is gone, the parent is deleted in the same run. One that holds
// what a killed run left stands as a subkey would.
TEST_F(FaultTest, DeletesAParentOnceItsLastSubkeyIsGone) {
  WriteValues(key_, {{"Layout File", "KBDA.DLL"}});
  EXPECT_EQ(os::DeleteMachineKey(Layout("d0010409").c_str()), os::kErrorSuccess);
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{"%%deleting"});
  EXPECT_EQ(os::DeleteMachineKey(kLayouts), os::kErrorSuccess);
  EXPECT_FALSE(Exists(layouts_));
  WriteHostFile(layouts_ + "/%%deleting/Layout File", "left by a killed run");
  EXPECT_EQ(os::DeleteMachineKey(kLayouts), os::kErrorAccessDenied);
  EXPECT_EQ(ReadValues(layouts_ + "/%%deleting"),
            (Values{{"Layout File", "left by a killed run"}}));
}

// While another process holds the lock of the parent's folder (a run stopped
// with Ctrl-Z in the middle of a key, say), a deletion there tries again for
// a while, says once which folder's lock it waits for, and fails as a refused
// deletion fails: the key whole, and the journal of the run that holds the
// lock as that run left it. Once the lock is let go, the next run undoes that
// journal. The alarm ends a run that would wait for ever.
TEST_F(FaultTest, GivesUpALockAnotherProcessHolds) {
  WriteValues(key_, {{"Layout File", "a"}});
  std::string journal = layouts_ + "/%%deleting";
  WriteHostFile(journal + "/d0020409/Layout File", "b");
  WriteHostFile(journal + "/Layout Text", "c");
  int held = open(layouts_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  int status = 0;
  std::string said = CaptureStandardError([&] {
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(held);  // the lock stays with the test's own descriptor
      alarm(60);
      _exit(static_cast<int>(DeleteKey(Layout("d0010409"))));
    }
    ASSERT_EQ(waitpid(child, &status, 0), child);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == os::kErrorAccessDenied)
      << "status " << status;
  EXPECT_EQ(said, "sorvalin: another process holds the lock of " + RealPath(layouts_) +
                      "; waiting for it for up to two seconds\n");
  EXPECT_EQ(ReadValues(key_), (Values{{"Layout File", "a"}}));
  EXPECT_EQ(ReadValues(journal + "/d0020409"), (Values{{"Layout File", "b"}}));
  EXPECT_EQ(ReadValues(journal), (Values{{"Layout Text", "c"}}));
  close(held);
  EXPECT_EQ(DeleteKey(Layout("d0990409")), os::kErrorFileNotFound);
  EXPECT_EQ(Entries(layouts_), (std::set<std::string>{"d0010409", "d0020409"}));
  EXPECT_EQ(ReadValues(layouts_ + "/d0020409"),
            (Values{{"Layout File", "b"}, {"Layout Text", "c"}}));
}

// What stands in the way of one value of three, as only root can set it up.
enum class Obstacle { kImmutable, kAppendOnly, kStickyFolder, kMountPoint };

class ObstacleTest : public FaultTest, public ::testing::WithParamInterface<Obstacle> {
 protected:
  void TearDown() override {
    SetAttribute(0);
    FaultTest::TearDown();
  }
  // Sets the blocked value's attribute flags (chattr); the error, or 0.
  int SetAttribute(int flags) {
    int file = open(blocked_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) return errno;
    int error = ioctl(file, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
    close(file);
    return error;
  }
  // Deletes the key in a child with a mount namespace of its own, in which
  // another file is mounted over the blocked value.
  int DeleteOverAMount() {
    WriteHostFile(Host("mounted"), "mounted over");
    pid_t child = fork();
    if (child == 0) {
      if (unshare(CLONE_NEWNS) != 0 ||
          mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(Host("mounted").c_str(), blocked_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        _exit(255);
      }
      _exit(static_cast<int>(DeleteKey(Layout("d0010409"))));
    }
    int status;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
  }
  std::string blocked_;
};

// The key keeps every value with its contents, and the answer is 5.
TEST_P(ObstacleTest, KeepsEveryValue) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  const Values values = {{"Layout File", "KBDA.DLL"}, {"Layout Text", "Alpha"}, {"Layout Id", "1"}};
  WriteValues(key_, values);
  blocked_ = key_ + "/Layout Text";
  int answer = -1;
  switch (GetParam()) {
    case Obstacle::kImmutable:
    case Obstacle::kAppendOnly: {
      int error = SetAttribute(GetParam() == Obstacle::kImmutable ? FS_IMMUTABLE_FL : FS_APPEND_FL);
      if (error) GTEST_SKIP() << "the file system takes no attribute: " << std::strerror(error);
      answer = static_cast<int>(DeleteKey(Layout("d0010409")));
      SetAttribute(0);
      break;
    }
    case Obstacle::kStickyFolder: {
      // Root's folder, with a value of root's and one of the user the run is
      // made as, who may take only that one.
      ASSERT_EQ(chmod(key_.c_str(), 01777), 0);
      ASSERT_EQ(chown((key_ + "/Layout Id").c_str(), 65534, 65534), 0);
      answer = RunUnprivileged([&] { return static_cast<int>(DeleteKey(Layout("d0010409"))); });
      struct stat info;
      ASSERT_EQ(stat(key_.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 01777u) << "the folder was not sticky";
      break;
    }
    case Obstacle::kMountPoint:
      answer = DeleteOverAMount();
      if (answer < 0) GTEST_SKIP() << "no mount namespace to mount in";
      break;
  }
  EXPECT_EQ(answer, os::kErrorAccessDenied);
  EXPECT_EQ(ReadValues(key_), values);
  EXPECT_EQ(Entries(layouts_), std::set<std::string>{"d0010409"});
}

std::string ObstacleName(const ::testing::TestParamInfo<Obstacle>& info) {
  static const char* const names[] = {"Immutable", "AppendOnly", "StickyFolder", "MountPoint"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Values, ObstacleTest,
                         ::testing::Values(Obstacle::kImmutable, Obstacle::kAppendOnly,
                                           Obstacle::kStickyFolder, Obstacle::kMountPoint),
                         ObstacleName);

TEST_F(RegistryTest, NoHiveMeansNoKey) {
  EXPECT_EQ(DeleteKey(Layout("0000041d")), os::kErrorFileNotFound);
}

}  // namespace
