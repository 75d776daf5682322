// Keys in the lower layer of an overlay mount, whose folders cannot be moved
// into the journal: each is deleted in place, and goes whole as elsewhere.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "machine_fixture.h"
#include "overlay_fixture.h"
#include "platform/platform.h"
#include "platform/posix/registry.h"

namespace {

const char kLayouts[] = "System\\CurrentControlSet\\control\\keyboard layouts";
const char kLayoutsFolder[] =
    "HKEY_LOCAL_MACHINE/System/CurrentControlSet/control/keyboard layouts";

class OverlayTest : public MachineTest {
 protected:
  void TearDown() override {
    os::posix::SetDeletionStepHookForTesting(nullptr);
    overlay_.reset();
    MachineTest::TearDown();
  }
  // Mounts the overlay over the registry, whose lower layer holds the keys
  // (their values in files of these names, each holding its own name).
  std::string MountWith(const std::set<std::string>& keys, const std::set<std::string>& values) {
    overlay_.reset(new RegistryOverlay(root_ + "-layers", Host("registry")));
    for (const std::string& key : keys) {
      std::string folder = overlay_->Lower() + "/" + kLayoutsFolder + "/" + key;
      MakeHostDirectory(folder);
      for (const std::string& value : values) WriteHostFile(folder + "/" + value, value);
    }
    return overlay_->Mount();
  }
  std::string Layouts() const { return Host(std::string("registry/") + kLayoutsFolder); }
  std::unique_ptr<RegistryOverlay> overlay_;
};

// Whether the key was still under its name once it was put aside.
bool still_under_its_name;
std::string watched_key;
void WatchKeyAside(int, os::posix::DeletionStep step) {
  if (step == os::posix::DeletionStep::kKeyAside)
    still_under_its_name = access(watched_key.c_str(), F_OK) == 0;
}

TEST_F(OverlayTest, DeletesKeysOfTheLowerLayerInPlace) {
  std::set<std::string> many = {"Layout File", "d0010409", "%"};
  for (int i = 0; i < 300; ++i) many.insert("Value with a long name, number " + std::to_string(i));
  const struct {
    const char* what;
    std::set<std::string> values;
  } cases[] = {
      {"a few values, one named as the key", {"Layout File", "Layout Text", "d0010409", "%"}},
      {"more values than one read lists", many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why = MountWith({"d0010409", "d0020409", "d0ff0409"}, c.values);
    if (!why.empty()) GTEST_SKIP() << why;
    watched_key = Layouts() + "/d0010409";
    still_under_its_name = false;
    os::posix::SetDeletionStepHookForTesting(WatchKeyAside);
    EXPECT_EQ(os::DeleteMachineKey((std::string(kLayouts) + "\\d0010409").c_str()),
              os::kErrorSuccess);
    os::posix::SetDeletionStepHookForTesting(nullptr);
    EXPECT_TRUE(still_under_its_name) << "the key was moved, not deleted in place";
    EXPECT_EQ(os::DeleteMachineKey((std::string(kLayouts) + "\\d0020409").c_str()),
              os::kErrorSuccess);
    os::posix::FinishKeyDeletions();
    EXPECT_EQ(Entries(Layouts()), std::set<std::string>{"d0ff0409"});
    EXPECT_EQ(Entries(Layouts() + "/d0ff0409"), c.values);
  }
}

// Another process removes the emptied key and makes a new one of its name
// just before the commit: the new key is not removed, the deletion fails, and
// the values it had put aside stay in the journal, named on standard error.
std::string swapped_key;
void SwapBeforeCommit(int, os::posix::DeletionStep step) {
  if (step != os::posix::DeletionStep::kValuesAside) return;
  EXPECT_EQ(rmdir(swapped_key.c_str()), 0);
  EXPECT_EQ(mkdir(swapped_key.c_str(), 0777), 0);
}

TEST_F(OverlayTest, NeverRemovesAFolderMadeInPlaceOfTheKey) {
  const std::set<std::string> values = {"Layout File", "Layout Text"};
  std::string why = MountWith({"d0010409", "d0ff0409"}, values);
  if (!why.empty()) GTEST_SKIP() << why;
  swapped_key = Layouts() + "/d0010409";
  os::posix::SetDeletionStepHookForTesting(SwapBeforeCommit);
  std::fflush(stderr);
  int saved = dup(STDERR_FILENO);
  FILE* said = std::tmpfile();
  ASSERT_NE(said, nullptr);
  dup2(fileno(said), STDERR_FILENO);
  long answer = os::DeleteMachineKey((std::string(kLayouts) + "\\d0010409").c_str());
  dup2(saved, STDERR_FILENO);
  close(saved);
  os::posix::SetDeletionStepHookForTesting(nullptr);
  EXPECT_EQ(answer, os::kErrorAccessDenied);
  EXPECT_EQ(Entries(swapped_key), std::set<std::string>{});
  EXPECT_EQ(Entries(Layouts() + "/%%deleting"),
            (std::set<std::string>{"%%in-place", "Layout File", "Layout Text"}));
  EXPECT_GT(std::ftell(said), 0L) << "the journal left was not named";
  std::fclose(said);
  os::posix::FinishKeyDeletions();
}

}  // namespace
