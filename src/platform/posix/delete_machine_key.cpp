// RegDeleteKeyA on the emulated machine: the key's parent is walked to from
// the machine root, and the key is deleted in it as registry_delete.cpp
// deletes a key, all or nothing. This service and RemoveFile (files.cpp) are
// the only ones that delete: the deletion library holds the two alone.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/registry.h"
#include "platform/posix/registry_internal.h"

namespace os {

long DeleteMachineKey(const char* subkey) {
  size_t count;
  long result = posix::CountNames(subkey, &count);
  if (result != kErrorSuccess) return result;
  if (count == 0) {  // the hive itself
    int hive = posix::OpenHive(false);
    if (hive < 0) return kErrorFileNotFound;
    close(hive);
    return kErrorAccessDenied;
  }
  const char* name;
  size_t length;
  posix::LastName(subkey, &name, &length);
  char escaped[posix::kEscapedNameSize];
  if (!posix::EscapeKeyName(name, length, escaped, sizeof escaped)) return kErrorFileNotFound;
  posix::KeyParent parent = {posix::OpenKeyParent(subkey, count), subkey, count, 0, 0, false};
  if (parent.fd < 0) return kErrorFileNotFound;
  struct stat info;
  if (fstat(parent.fd, &info) != 0) {
    close(parent.fd);
    return kErrorFileNotFound;
  }
  parent.device = info.st_dev;
  parent.inode = info.st_ino;
  result = posix::DeleteKeyIn(&parent, escaped);
  close(parent.fd);
  return result;
}

}  // namespace os
