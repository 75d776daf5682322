// File deletion (DeleteFileA). As in Wine, the attributes that decide are
// those of the file a link names: a link to a directory, to a read-only file
// or to nothing is not deleted. What is removed is always the link itself.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/machine.h"
#include "platform/posix/paths.h"

namespace os {

int RemoveFile(const char* path) {
  char host[posix::kHostPathSize];
  if (posix::ResolveWindowsPath(path, host, sizeof host) != posix::kPathFound) return -1;
  struct stat target;
  if (stat(host, &target) != 0 || S_ISDIR(target.st_mode)) return -1;
  // A file none of whose write permission bits is set is read-only.
  if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return -1;
  return unlink(host) == 0 ? 0 : -1;
}

}  // namespace os
