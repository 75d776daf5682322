// The machine's registry folder as an overlay mount whose keys lie in its
// lower layer, as in a container image: a key folder there cannot be moved
// (EXDEV, overlayfs without redirectDir), so each key is deleted in place.
// Mounting needs root and a mount namespace of the test's own.
#ifndef SORVALIN_TESTS_POSIX_OVERLAY_FIXTURE_H
#define SORVALIN_TESTS_POSIX_OVERLAY_FIXTURE_H

#include <string>

class RegistryOverlay {
 public:
  // layers: a host folder outside the machine root for the layers;
  // registry: the machine's registry folder, mounted over.
  RegistryOverlay(const std::string& layers, const std::string& registry);
  ~RegistryOverlay();
  // The lower layer's folder: what the registry folder shows once mounted.
  std::string Lower() const { return layers_ + "/lower"; }
  // Mounts the overlay, again with an empty upper layer when it is mounted:
  // "" when done, else why it cannot be.
  std::string Mount();
  void Unmount();

 private:
  std::string layers_, registry_;
  bool mounted_ = false;
};

#endif  // SORVALIN_TESTS_POSIX_OVERLAY_FIXTURE_H
