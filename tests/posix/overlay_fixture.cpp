/*
 * Builds an overlay mount over the registry folder. The constructor makes the folders, what is put
 * in Lower() shows through after Mount(), and changes land in a separate upper layer. The
 * destructor unmounts before deleting the layers.
 */
#include "overlay_fixture.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Mounts made from here on are the test process's own.
bool OwnMountNamespace() {
  // -1 is untried, 0 failed, 1 done; a failure is not retried.
  static int made = -1;
  if (made < 0) {
    // A new namespace inherits shared propagation, so without MS_PRIVATE later mounts could spread
    // back to the parent's.
    made = unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }
  return made == 1;
}

}  // namespace

RegistryOverlay::RegistryOverlay(const std::string& layers, const std::string& registry)
    : layers_(layers), registry_(registry) {
  mkdir(layers_.c_str(), 0755);
  mkdir(Lower().c_str(), 0755);
  mkdir(registry_.c_str(), 0755);
}

RegistryOverlay::~RegistryOverlay() {
  Unmount();
  std::system(("rm -rf '" + layers_ + "'").c_str());
}

std::string RegistryOverlay::Mount() {
  if (geteuid() != 0) return "mounting an overlay needs root";
  if (!OwnMountNamespace()) return "no mount namespace of the test's own";
  Unmount();
  // Lower is kept, so a remount shows its keys again, undoing earlier deletions.
  std::system(("rm -rf '" + layers_ + "/upper' '" + layers_ + "/work'").c_str());
  mkdir((layers_ + "/upper").c_str(), 0755);
  mkdir((layers_ + "/work").c_str(), 0755);
  std::string options =
      "lowerdir=" + Lower() + ",upperdir=" + layers_ + "/upper,workdir=" + layers_ + "/work";
  if (mount("overlay", registry_.c_str(), "overlay", 0, options.c_str()) != 0) {
    return std::string("no overlay mount: ") + std::strerror(errno);
  }
  mounted_ = true;
  return "";
}

void RegistryOverlay::Unmount() {
  // MNT_DETACH succeeds even while files there are open, where a plain unmount gives EBUSY.
  if (mounted_) umount2(registry_.c_str(), MNT_DETACH);
  mounted_ = false;
}
