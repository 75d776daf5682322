// Runs killed at random moments while they delete a key of many values: after
// each, the key is whole under its name or gone, and once one more run has
// been, nothing is left that no key name makes. The same on an overlay mount
// whose lower layer holds the key, where it is deleted in place: there a kill
// may leave the key under its name with some values aside, and the next run
// makes it whole or gone. Runs killed at each step of a deletion, in both
// forms, are recovered the same way.
//
// Each run is a child process that deletes the key and is sent SIGKILL, or
// an interrupt (SIGINT, SIGTERM, SIGHUP), after a delay drawn from a seeded
// generator. SORVALIN_KILL_SEED picks another seed; a failure names the seed,
// the round, the signal and the delay, so that its draw can be replayed.
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "machine_fixture.h"
#include "overlay_fixture.h"
#include "platform/platform.h"
#include "platform/posix/registry.h"

namespace {

constexpr int kValues = 20000;
constexpr int kRounds = 30;
// Each value deleted in place is first copied up into the upper layer: fewer
// values and rounds take about as long.
constexpr int kInPlaceValues = 2000;
constexpr int kInPlaceRounds = 16;
constexpr unsigned kDefaultSeed = 20261223;

const char kParent[] = "System\\CurrentControlSet\\control\\keyboard layouts";
const char kLayoutsFolder[] =
    "HKEY_LOCAL_MACHINE/System/CurrentControlSet/control/keyboard layouts";
const char kKey[] = "d0010409";
const char kCanary[] = "d0ff0409";

std::string ValueName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Value %05d", i);
  return name;
}

std::string Contents(const char* key, int i) {
  char text[64];
  std::snprintf(text, sizeof text, "value %d of key %s\n", i, key);
  return text;
}

bool ReadsAs(int directory, const std::string& name, const std::string& contents) {
  int file = openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return false;
  char bytes[128];
  ssize_t read_bytes = read(file, bytes, sizeof bytes);
  close(file);
  return read_bytes == static_cast<ssize_t>(contents.size()) &&
         std::memcmp(bytes, contents.data(), contents.size()) == 0;
}

class KillTest : public MachineTest {
 protected:
  void SetUp() override {
    // A memory file system, where there is one, takes the tens of thousands
    // of values many times faster than a disk; the deletion is the same.
    struct statfs memory;
    if (statfs("/dev/shm", &memory) == 0 && memory.f_type == TMPFS_MAGIC &&
        access("/dev/shm", W_OK) == 0) {
      const char* temporary = std::getenv("TMPDIR");
      if (temporary) saved_temporary_ = temporary;
      setenv("TMPDIR", "/dev/shm", 1);
    }
    MachineTest::SetUp();
    parent_ = Host("registry/HKEY_LOCAL_MACHINE/System/CurrentControlSet/control/keyboard layouts");
    MakeStock(kCanary, 3);
    MakeStock(kKey, kValues);
    MakeKey(kCanary, 3);
  }
  void TearDown() override {
    MachineTest::TearDown();
    if (saved_temporary_.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", saved_temporary_.c_str(), 1);
    }
  }
  std::string Key(const char* name) const { return parent_ + "/" + name; }
  std::string Stock(const char* name) const { return Host(std::string("stock/") + name); }
  std::string Path(const char* name) const { return std::string(kParent) + "\\" + name; }

  // The values of a key, made once outside the machine's registry.
  void MakeStock(const char* name, int values) const {
    MakeHostDirectory(Stock(name));
    int stock = open(Stock(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(stock, 0);
    for (int i = 0; i < values; ++i) {
      int file =
          openat(stock, ValueName(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(file, 0);
      std::string contents = Contents(name, i);
      ASSERT_EQ(write(file, contents.data(), contents.size()),
                static_cast<ssize_t>(contents.size()));
      close(file);
    }
    close(stock);
  }

  // The key made with its values, as links to the stock's files, in the
  // layouts key or in another folder.
  void MakeKey(const char* name, int values, const std::string& in = "") const {
    std::string folder = (in.empty() ? parent_ : in) + "/" + name;
    MakeHostDirectory(folder);
    int stock = open(Stock(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int key = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(stock, 0);
    ASSERT_GE(key, 0);
    for (int i = 0; i < values; ++i) {
      ASSERT_EQ(linkat(stock, ValueName(i).c_str(), key, ValueName(i).c_str(), 0), 0);
    }
    close(key);
    close(stock);
  }

  // "whole" when the key holds every value with its contents, "gone" when
  // there is no such key, else what is wrong.
  std::string KeyState(const char* name, int values) const {
    int key = open(Key(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (key < 0) return errno == ENOENT ? "gone" : "not a folder";
    std::set<std::string> entries = Entries(Key(name));
    std::string state = "whole";
    if (entries.size() != static_cast<size_t>(values)) {
      state = "holds " + std::to_string(entries.size()) + " entries";
    }
    for (int i = 0; i < values && state == "whole"; ++i) {
      if (!ReadsAs(key, ValueName(i), Contents(name, i))) state = "lost " + ValueName(i);
    }
    close(key);
    return state;
  }

  // What the parent may hold besides the two keys: anything a killed run put
  // aside, or nothing.
  enum Leftovers { kAnything, kNothing };
  void CheckParent(Leftovers allowed) const {
    for (const std::string& entry : Entries(parent_)) {
      if (entry == kKey || entry == kCanary) continue;
      bool reserved = entry.compare(0, 2, "%%") == 0;
      EXPECT_TRUE(allowed == kAnything && reserved) << "the parent holds " << entry;
    }
    EXPECT_EQ(KeyState(kCanary, 3), "whole");
  }

  // A run that deletes the key, sent signal after delay; its wait status.
  int KilledRun(int signal, std::chrono::microseconds delay) const {
    int started[2];
    if (pipe(started) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
      for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      close(started[0]);
      (void)!write(started[1], "s", 1);
      long result = os::DeleteMachineKey(Path(kKey).c_str());
      os::posix::FinishKeyDeletions();  // as the run's exit does
      _exit(static_cast<int>(result));
    }
    close(started[1]);
    char byte;
    (void)!read(started[0], &byte, 1);
    close(started[0]);
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    kill(child, signal);
    int status = -1;
    waitpid(child, &status, 0);
    return status;
  }

  void KillRounds(int values, int rounds, const std::function<void()>& fresh_key, bool in_place);
  void StageRounds(bool in_place, const std::function<void()>& fresh_key);

  std::string parent_;
  std::string saved_temporary_;
};

unsigned Seed() {
  const char* seed = std::getenv("SORVALIN_KILL_SEED");
  return seed && *seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : kDefaultSeed;
}

// Kill rounds on a key of values values: fresh_key makes it whole before
// each. In place, a kill may leave the key under its name with fewer values.
void KillTest::KillRounds(int values, int rounds, const std::function<void()>& fresh_key,
                          bool in_place) {
  unsigned seed = Seed();
  std::mt19937 random(seed);
  // How long an uninterrupted deletion takes: the kills fall within it.
  fresh_key();
  auto begin = std::chrono::steady_clock::now();
  ASSERT_EQ(os::DeleteMachineKey(Path(kKey).c_str()), os::kErrorSuccess);
  os::posix::FinishKeyDeletions();
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - begin);
  const int signals[] = {SIGKILL, SIGKILL, SIGINT, SIGTERM, SIGHUP};
  int journals_left = 0;
  for (int round = 0; round < rounds; ++round) {
    fresh_key();
    int signal = signals[random() % 5];
    // One draw in four falls on the first steps, before the values move.
    long long longest = random() % 4 == 0 ? 300 : took.count() * 6 / 5 + 1;
    std::chrono::microseconds delay(static_cast<long long>(random() % longest));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ", " +
                 strsignal(signal) + " after " + std::to_string(delay.count()) + " us");
    int status = KilledRun(signal, delay);
    std::string state = KeyState(kKey, values);
    bool aside = in_place && signal == SIGKILL && state.compare(0, 6, "holds ") == 0;
    EXPECT_TRUE(state == "whole" || state == "gone" || aside) << state;
    bool journal = Entries(parent_).count("%%deleting") > 0;
    if (signal == SIGKILL) {
      journals_left += journal && !Entries(parent_ + "/%%deleting").empty();
      CheckParent(kAnything);
    } else {
      // An interrupt waits until the key is done, and the run removes its
      // journal before it ends.
      EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                  (WIFEXITED(status) && WEXITSTATUS(status) == 0));
      CheckParent(kNothing);
    }
    // One more run, deleting a key that is missing or the key itself.
    bool itself = round % 2 == 1;
    long answer = os::DeleteMachineKey(Path(itself ? kKey : "d0990409").c_str());
    os::posix::FinishKeyDeletions();
    EXPECT_TRUE(answer == os::kErrorFileNotFound || (itself && answer == os::kErrorSuccess));
    state = KeyState(kKey, values);
    EXPECT_TRUE(state == (itself ? "gone" : "whole") || state == "gone") << state;
    CheckParent(kNothing);
    if (HasFailure()) break;
  }
  // Kills that fell after the run had put the key aside: without any, the
  // rounds would have shown nothing.
  EXPECT_GT(journals_left, 0);
}

TEST_F(KillTest, EachKeyIsWholeOrGoneWhereverTheRunIsKilled) {
  KillRounds(
      kValues, kRounds,
      [this] {
        if (KeyState(kKey, kValues) == "gone") MakeKey(kKey, kValues);
      },
      false);
}

// The layouts key in an overlay's lower layer, mounted afresh for each round.
TEST_F(KillTest, EachKeyDeletedInPlaceIsWholeOrGoneOnceTheNextRunHasBeen) {
  RegistryOverlay overlay(root_ + "-layers", Host("registry"));
  std::string lower = overlay.Lower() + "/" + kLayoutsFolder;
  MakeKey(kCanary, 3, lower);
  MakeKey(kKey, kInPlaceValues, lower);
  std::string why = overlay.Mount();
  if (!why.empty()) GTEST_SKIP() << why;
  KillRounds(
      kInPlaceValues, kInPlaceRounds, [&] { ASSERT_EQ(overlay.Mount(), ""); }, true);
}

// Where a run of the stage tests is killed: at a step of the deletion, or
// before a value's move (index moves done).
struct Stage {
  const char* what;
  bool at_step;
  os::posix::DeletionStep step;
  size_t move;
  bool committed;
};
const Stage* kill_stage;

void KillAtStep(int, os::posix::DeletionStep step) {
  if (kill_stage->at_step && step == kill_stage->step) raise(SIGKILL);
}
bool KillAtMove(int, size_t index) {
  if (!kill_stage->at_step && index == kill_stage->move) raise(SIGKILL);
  return true;
}

constexpr int kStageValues = 5;

// A run killed at each stage of the deletion, then one more run: the key is
// under its name after the kill only where it is deleted in place and was not
// removed yet, and whole or gone once the next run has been.
void KillTest::StageRounds(bool in_place, const std::function<void()>& fresh_key) {
  using os::posix::DeletionStep;
  const Stage stages[] = {
      {"the key put aside", true, DeletionStep::kKeyAside, 0, false},
      {"one value moved", false, DeletionStep::kKeyAside, 1, false},
      {"all values but one moved", false, DeletionStep::kKeyAside, kStageValues - 1, false},
      {"every value moved", true, DeletionStep::kValuesAside, 0, false},
      {"the key removed", true, DeletionStep::kCommitted, 0, true},
  };
  for (const Stage& stage : stages) {
    for (bool itself : {false, true}) {
      SCOPED_TRACE(std::string(stage.what) + (itself ? ", then the key" : ", then another key"));
      fresh_key();
      kill_stage = &stage;
      std::fflush(nullptr);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        os::posix::SetDeletionStepHookForTesting(KillAtStep);
        os::posix::SetValueMoveHookForTesting(KillAtMove);
        os::DeleteMachineKey(Path(kKey).c_str());
        _exit(99);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed there";
      EXPECT_EQ(KeyState(kKey, kStageValues) != "gone", in_place && !stage.committed)
          << KeyState(kKey, kStageValues);
      long answer = os::DeleteMachineKey(Path(itself ? kKey : "d0990409").c_str());
      os::posix::FinishKeyDeletions();
      bool deleted = itself && !stage.committed;
      EXPECT_EQ(answer, deleted ? os::kErrorSuccess : os::kErrorFileNotFound);
      EXPECT_EQ(KeyState(kKey, kStageValues), deleted || stage.committed ? "gone" : "whole");
      CheckParent(kNothing);
    }
  }
}

TEST_F(KillTest, RecoversARunKilledAtEachStep) {
  StageRounds(false, [this] {
    ASSERT_EQ(std::system(("rm -rf '" + Key(kKey) + "'").c_str()), 0);
    MakeKey(kKey, kStageValues);
  });
}

TEST_F(KillTest, RecoversARunKilledAtEachStepOfADeletionInPlace) {
  RegistryOverlay overlay(root_ + "-layers", Host("registry"));
  std::string lower = overlay.Lower() + "/" + kLayoutsFolder;
  MakeKey(kCanary, 3, lower);
  MakeKey(kKey, kStageValues, lower);
  std::string why = overlay.Mount();
  if (!why.empty()) GTEST_SKIP() << why;
  StageRounds(true, [&] { ASSERT_EQ(overlay.Mount(), ""); });
}

// What a folder holds, down to the bytes of its files: each path below it,
// with a file's contents or "folder".
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const std::string& entry : Entries(folder)) {
    std::string path = folder + "/" + entry;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      tree[entry] = "folder";
      for (const auto& below : Tree(path)) tree[entry + "/" + below.first] = below.second;
    } else {
      std::ifstream file(path, std::ios::binary);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      tree[entry] = bytes.str();
    }
  }
  return tree;
}

// Where the layouts key is moved out of the machine root: the how-manyth time
// a step of the deletion is reached, as another process would, just before
// the check that the step is still to be taken there.
struct MoveOut {
  const char* what;
  os::posix::DeletionStep step;
  int at;
  enum { kEmptyKey, kKeyWithValues, kValuesLeft } key;  // the key, or what a killed run left
  long answer;
  bool named;   // the journal left there is named on standard error
  bool linked;  // a link to the moved folder put in its place
};
const MoveOut* move_out;
int steps_reached;
std::string moved_layouts;
std::map<std::string, std::string> moved_tree;

void MoveOutAtStep(int, os::posix::DeletionStep step) {
  if (step != move_out->step || steps_reached++ != move_out->at) return;
  const std::string layouts =
      std::getenv("SORVALIN_MACHINE_ROOT") + std::string("/registry/") + kLayoutsFolder;
  if (rename(layouts.c_str(), moved_layouts.c_str()) != 0) return;
  if (move_out->linked && symlink(moved_layouts.c_str(), layouts.c_str()) != 0) return;
  moved_tree = Tree(moved_layouts);
}

// At each step that cannot be undone, a parent moved out of the root just
// before it loses nothing there: nothing below the moved folder changes from
// the move on. What stays in its journal is named once, where it stays, and
// nothing is said when nothing stays.
TEST_F(KillTest, ChangesNothingBelowAParentMovedOutAtEachStep) {
  using os::posix::DeletionStep;
  const MoveOut cases[] = {
      {"an empty key, before its removal", DeletionStep::kEmptyKey, 0, MoveOut::kEmptyKey,
       os::kErrorAccessDenied, false, false},
      {"the first value cleared", DeletionStep::kClearing, 0, MoveOut::kKeyWithValues,
       os::kErrorSuccess, true, false},
      {"a middle value cleared", DeletionStep::kClearing, 2, MoveOut::kKeyWithValues,
       os::kErrorSuccess, true, false},
      {"the last value cleared", DeletionStep::kClearing, kStageValues - 1, MoveOut::kKeyWithValues,
       os::kErrorSuccess, true, false},
      {"a killed run's first value cleared", DeletionStep::kClearing, 0, MoveOut::kValuesLeft,
       os::kErrorFileNotFound, true, false},
      {"a killed run's last value cleared", DeletionStep::kClearing, kStageValues - 1,
       MoveOut::kValuesLeft, os::kErrorFileNotFound, true, false},
      {"an empty key, a link put in its parent's place", DeletionStep::kEmptyKey, 0,
       MoveOut::kEmptyKey, os::kErrorAccessDenied, false, true},
      {"a middle value cleared, a link put in its parent's place", DeletionStep::kClearing, 2,
       MoveOut::kKeyWithValues, os::kErrorSuccess, true, true},
  };
  moved_layouts = root_ + "-moved";
  os::posix::SetDeletionStepHookForTesting(MoveOutAtStep);
  for (const MoveOut& c : cases) {
    SCOPED_TRACE(c.what);
    if (!Exists(parent_)) {
      MakeHostDirectory(parent_);
      MakeKey(kCanary, 3);
    }
    if (c.key == MoveOut::kEmptyKey) MakeHostDirectory(Key(kKey));
    if (c.key != MoveOut::kEmptyKey) MakeKey(kKey, kStageValues);
    // Only values of a key that is gone, as a run killed after its commit leaves.
    if (c.key == MoveOut::kValuesLeft) {
      ASSERT_EQ(rename(Key(kKey).c_str(), Key("%%deleting").c_str()), 0);
    }
    move_out = &c;
    steps_reached = 0;
    moved_tree.clear();
    long answer = -1;
    const char* deleted = c.key == MoveOut::kValuesLeft ? "d0990409" : kKey;
    std::string said = CaptureStandardError([&] {
      answer = os::DeleteMachineKey(Path(deleted).c_str());
      os::posix::FinishKeyDeletions();
    });
    EXPECT_EQ(answer, c.answer);
    ASSERT_FALSE(moved_tree.empty()) << "not moved out";
    EXPECT_EQ(Tree(moved_layouts), moved_tree);
    std::string note = "sorvalin: " + RealPath(moved_layouts + "/%%deleting") +
                       " holds what a deletion of a registry key left, and it could not be"
                       " cleared or put back under its key's name\n";
    EXPECT_EQ(said, c.named ? note : "");
    if (c.named) {
      EXPECT_FALSE(Entries(moved_layouts + "/%%deleting").empty());
    }
    EXPECT_EQ(std::system(("rm -rf '" + moved_layouts + "' '" + parent_ + "'").c_str()), 0);
  }
  os::posix::SetDeletionStepHookForTesting(nullptr);
}

}  // namespace
