// File deletion (DeleteFileA). The file is found relative to its folder,
// walked to from the root for each name, and unlinked there: no link below the machine root is
// followed on the way, and nothing outside the root is deleted. Only a regular file is deleted:
// a directory, a FIFO, a socket or a device node stays, as DeleteFileA under Wine refuses each
// of them. As in Wine, the attributes that decide are those of the file a link names: a link to
// anything but a regular file that can be written, or to nothing, is not deleted. What is
// removed is always the link itself, never its target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/paths.h"

namespace os {

int RemoveFile(const char* path) {
  posix::DeletionTarget target;
  if (posix::FindFileForDeletion(path, &target) != posix::kResolvedFound) return -1;
  // A file none of whose write permission bits is set is read-only.
  bool removable = S_ISREG(target.named.st_mode) &&
                   (target.named.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 &&
                   unlinkat(target.directory, target.name, 0) == 0;
  close(target.directory);
  return removable ? 0 : -1;
}

}  // namespace os
