// Registry keys as directories, deleted as RegDeleteKeyA deletes them: all or
// nothing. A key with values is first moved aside, under a name no key or
// value can have and that is the key's own (from its inode), in its own
// parent: when the parent cannot be written, that fails before anything is
// touched. Only then do its values and the key go. Before the aside folder is
// removed or moved back, it is checked to be still the key's, so that two
// runs deleting keys of one parent never take each other's.
//
// Keys are found from the hive one directory at a time, never through a
// link, and walked to anew for every key: no folder below the machine root is
// kept from one call to the next. Between the walk and the removal relative
// to the parent's descriptor, the parent itself may still be moved; no
// descriptor can close that window.
#include "platform/posix/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/codepage.h"
#include "platform/posix/machine.h"

namespace os {
namespace posix {
namespace {

constexpr size_t kMaxKeyName = 255;
constexpr size_t kEscapedNameSize = kMaxKeyName * 3 + 1;
// Room for the name a key is moved aside under: "%%deleted-" and an inode in
// hex.
constexpr size_t kAsideNameSize = 32;

bool GetHiveRoot(char* host, size_t size) {
  return GetMachineRoot(host, size) && AppendComponent(host, size, "registry", 8) &&
         AppendComponent(host, size, "HKEY_LOCAL_MACHINE", 18);
}

// Takes the next name of a key path; false at its end. Empty names vanish.
bool NextName(const char** cursor, const char** name, size_t* length) {
  const char* p = *cursor;
  while (*p == '\\') ++p;
  if (!*p) return false;
  *name = p;
  while (*p && *p != '\\') ++p;
  *length = static_cast<size_t>(p - *name);
  *cursor = p;
  return true;
}

// The number of names in a key path; a Win32 code for a path Wine refuses.
long CountNames(const char* subkey, size_t* count) {
  if (!subkey) return kErrorInvalidParameter;
  if (subkey[0] == '\\') return kErrorBadPathname;
  *count = 0;
  const char* name;
  size_t length;
  while (NextName(&subkey, &name, &length)) {
    if (length > kMaxKeyName) return kErrorInvalidParameter;
    ++*count;
  }
  return kErrorSuccess;
}

// Opens the hive's directory, never through a link; with create, makes it.
int OpenHive(bool create) {
  int root = MachineRootDirectory();
  if (root < 0) return -1;
  int registry = OpenExactDirectoryAt(root, "registry", create);
  if (registry < 0) return -1;
  int hive = OpenExactDirectoryAt(registry, "HKEY_LOCAL_MACHINE", create);
  close(registry);
  return hive;
}

// Opens the key of the first count names of the key path, walking from the
// hive; with create, makes the keys that are missing. host, when given,
// receives its directory. -1 when a key on the way is missing or a link.
int OpenKeyPath(const char* subkey, size_t count, bool create, char* host, size_t size) {
  if (host && !GetHiveRoot(host, size)) return -1;
  int fd = OpenHive(create);
  const char* name;
  size_t length;
  for (size_t i = 0; fd >= 0 && i < count && NextName(&subkey, &name, &length); ++i) {
    char escaped[kEscapedNameSize], found[kHostNameSize];
    int next = -1;
    if (EscapeKeyName(name, length, escaped, sizeof escaped)) {
      next = OpenDirectoryAt(fd, escaped, false, found, sizeof found);
      if (next < 0 && create && mkdirat(fd, escaped, 0777) == 0) {
        next = OpenDirectoryAt(fd, escaped, false, found, sizeof found);
      }
    }
    if (next >= 0 && host && !AppendComponent(host, size, found, std::strlen(found))) {
      close(next);
      next = -1;
    }
    close(fd);
    fd = next;
  }
  return fd;
}

// The folder of the first count names of the key path, below the machine
// root, as written or (with guesses) as scans last found them; false when it
// does not fit.
bool KeyFolder(const char* subkey, size_t count, bool guesses, char* relative, size_t size) {
  int used = std::snprintf(relative, size, "registry/HKEY_LOCAL_MACHINE");
  if (used < 0 || static_cast<size_t>(used) >= size) return false;
  const char* name;
  size_t length;
  for (size_t i = 0; i < count && NextName(&subkey, &name, &length); ++i) {
    char escaped[kEscapedNameSize];
    if (!EscapeKeyName(name, length, escaped, sizeof escaped)) return false;
    const char* guess = guesses ? GuessFor(escaped) : nullptr;
    const char* host = guess ? guess : escaped;
    if (!AppendComponent(relative, size, host, std::strlen(host))) return false;
  }
  return true;
}

// The parent key of the key path's last name, opened; -1 when missing. Its
// folder is opened in one call when the names as written, or as last found,
// lead to it; else walked to one key at a time.
int OpenKeyParent(const char* subkey, size_t count) {
  int root = MachineRootDirectory();
  if (root < 0) return -1;
  char exact[kHostPathSize], guessed[kHostPathSize];
  if (KeyFolder(subkey, count - 1, false, exact, sizeof exact)) {
    int fd = OpenBelow(root, exact);
    if (fd >= 0) return fd;
    if (KeyFolder(subkey, count - 1, true, guessed, sizeof guessed) &&
        std::strcmp(exact, guessed) != 0 && (fd = OpenBelow(root, guessed)) >= 0) {
      return fd;
    }
  }
  return OpenKeyPath(subkey, count - 1, false, nullptr, 0);
}

// The last name of a key path that holds at least one.
void LastName(const char* subkey, const char** name, size_t* length) {
  *name = subkey;
  *length = 0;
  const char* next;
  size_t next_length;
  while (NextName(&subkey, &next, &next_length)) {
    *name = next;
    *length = next_length;
  }
}

// One read of a directory's entries, as struct dirent64 records.
struct DirectoryChunk {
  alignas(struct dirent64) char records[4096];
  size_t size;
};

// The next entry of a chunk other than "." and ".."; null at its end.
const struct dirent64* NextEntry(const DirectoryChunk& chunk, size_t* offset) {
  while (*offset < chunk.size) {
    const struct dirent64* entry =
        reinterpret_cast<const struct dirent64*>(chunk.records + *offset);
    *offset += entry->d_reclen;
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      return entry;
    }
  }
  return nullptr;
}

bool IsValue(int key, const struct dirent64* entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_REG;
  struct stat info;
  return fstatat(key, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

// Whether every entry of the key's directory is a value (a regular file);
// *values counts them. The first chunk read stays in *first, and *whole
// tells whether it holds every entry.
bool HoldsOnlyValues(int key, DirectoryChunk* first, bool* whole, size_t* values) {
  DirectoryChunk more;
  *values = 0;
  *whole = true;
  for (DirectoryChunk* chunk = first;; chunk = &more) {
    ssize_t read = getdents64(key, chunk->records, sizeof chunk->records);
    if (read < 0) return false;
    chunk->size = static_cast<size_t>(read);
    if (read == 0) return true;
    if (chunk == &more) *whole = false;
    size_t offset = 0;
    while (const struct dirent64* entry = NextEntry(*chunk, &offset)) {
      if (!IsValue(key, entry)) return false;
      ++*values;
    }
  }
}

bool RemoveChunk(int key, const DirectoryChunk& chunk) {
  bool removed = true;
  size_t offset = 0;
  while (const struct dirent64* entry = NextEntry(chunk, &offset)) {
    if (unlinkat(key, entry->d_name, 0) != 0) removed = false;
  }
  return removed;
}

// Removes every value of the key, read again when the first chunk did not
// hold them all.
bool RemoveValues(int key, const DirectoryChunk& first, bool whole) {
  if (whole) return RemoveChunk(key, first);
  if (lseek(key, 0, SEEK_SET) != 0) return false;
  bool removed = true;
  DirectoryChunk chunk;
  for (;;) {
    ssize_t read = getdents64(key, chunk.records, sizeof chunk.records);
    if (read <= 0) return removed && read == 0;
    chunk.size = static_cast<size_t>(read);
    if (!RemoveChunk(key, chunk)) removed = false;
  }
}

// Moves an entry of parent to a new name, never over one that exists.
bool MoveEntry(int parent, const char* from, const char* to) {
  if (renameat2(parent, from, parent, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat info;  // a file system without the flag
  return fstatat(parent, to, &info, AT_SYMLINK_NOFOLLOW) != 0 &&
         renameat(parent, from, parent, to) == 0;
}

// The name the key of that status is moved aside under while it is emptied.
// Escaped names hold a '%' only before two hex digits: this is none of them.
bool AsideName(const struct stat& key, char* aside, size_t size) {
  int length =
      std::snprintf(aside, size, "%%%%deleted-%llx", static_cast<unsigned long long>(key.st_ino));
  return length > 0 && static_cast<size_t>(length) < size;
}

// Whether the entry aside of parent is still the key's own folder.
bool IsTheKey(int parent, const char* aside, const struct stat& key) {
  struct stat info;
  return fstatat(parent, aside, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == key.st_dev &&
         info.st_ino == key.st_ino;
}

// Moves the key name of parent aside. What an interrupted deletion of a key
// of the same inode left under that name is cleared first, when it is empty.
bool MoveAside(int parent, const char* name, const char* aside) {
  if (MoveEntry(parent, name, aside)) return true;
  return errno == EEXIST && unlinkat(parent, aside, AT_REMOVEDIR) == 0 &&
         MoveEntry(parent, name, aside);
}

// A key with values: moved aside, emptied and removed. When its values cannot
// all be removed, it goes back under its name with those that are left.
long RemoveKeyWithValues(int parent, const char* name, int key, const DirectoryChunk& first,
                         bool whole) {
  struct stat own;
  char aside[kAsideNameSize];
  if (fstat(key, &own) != 0 || !AsideName(own, aside, sizeof aside) ||
      !MoveAside(parent, name, aside)) {
    return kErrorAccessDenied;
  }
  // Whatever stands aside now that is not the key is someone else's: left
  // alone, as is the key, values and all.
  if (!IsTheKey(parent, aside, own)) return kErrorAccessDenied;
  if (RemoveValues(key, first, whole) && IsTheKey(parent, aside, own) &&
      unlinkat(parent, aside, AT_REMOVEDIR) == 0) {
    return kErrorSuccess;
  }
  if (IsTheKey(parent, aside, own)) MoveEntry(parent, aside, name);
  return kErrorAccessDenied;
}

// Deletes the key directory name of parent, open as key, when it has no
// subkeys; closes key.
long RemoveKey(int parent, const char* name, int key) {
  DirectoryChunk first;
  bool whole;
  size_t values;
  long result = kErrorAccessDenied;
  if (HoldsOnlyValues(key, &first, &whole, &values)) {
    if (values > 0) {
      result = RemoveKeyWithValues(parent, name, key, first, whole);
    } else if (unlinkat(parent, name, AT_REMOVEDIR) == 0) {
      result = kErrorSuccess;
    }
  }
  close(key);
  return result;
}

// Deletes the key of escaped name in parent: the exact name first; else the
// entry found without regard to case. A key whose directory is a link is
// never opened.
long DeleteKeyIn(int parent, const char* escaped) {
  char found[kHostNameSize];
  const char* entry = escaped;
  int key = openat(parent, escaped, kDirectoryNoFollowFlags);
  if (key < 0) {
    if (!FindEntryAt(parent, escaped, true, found, sizeof found)) return kErrorFileNotFound;
    entry = found;
    key = openat(parent, found, kDirectoryNoFollowFlags);
    if (key < 0) return errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied;
  }
  return RemoveKey(parent, entry, key);
}

}  // namespace

bool EscapeKeyName(const char* name, size_t length, char* out, size_t size) {
  size_t used = 0;
  bool dots = (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.');
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    char encoded[4];
    size_t n;
    if (c == '%' || c == '/' || (dots && c == '.')) {
      n = static_cast<size_t>(std::snprintf(encoded, sizeof encoded, "%%%02X", c));
    } else {
      n = EncodeUtf8(AnsiToUnicode(c), encoded);
    }
    if (used + n >= size) return false;
    std::memcpy(out + used, encoded, n);
    used += n;
  }
  if (used >= size) return false;
  out[used] = '\0';
  return used > 0;
}

long CreateMachineKey(const char* subkey, char* host, size_t size) {
  size_t count;
  long result = CountNames(subkey, &count);
  if (result != kErrorSuccess) return result;
  char local[kHostPathSize];
  int fd = OpenKeyPath(subkey, count, true, local, sizeof local);
  if (fd < 0) return kErrorFileNotFound;
  close(fd);
  if (host) std::snprintf(host, size, "%s", local);
  return kErrorSuccess;
}

long SetMachineValue(const char* subkey, const char* name, const char* data) {
  char host[kHostPathSize];
  long result = CreateMachineKey(subkey, host, sizeof host);
  if (result != kErrorSuccess) return result;
  char escaped[kEscapedNameSize] = "%";
  if (*name && !EscapeKeyName(name, std::strlen(name), escaped, sizeof escaped)) {
    return kErrorInvalidParameter;
  }
  if (!AppendComponent(host, sizeof host, escaped, std::strlen(escaped))) {
    return kErrorInvalidParameter;
  }
  int file = open(host, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file < 0) return kErrorAccessDenied;
  size_t length = std::strlen(data);
  bool written = write(file, data, length) == static_cast<ssize_t>(length);
  close(file);
  return written ? kErrorSuccess : kErrorAccessDenied;
}

}  // namespace posix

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
  int parent = posix::OpenKeyParent(subkey, count);
  if (parent < 0) return kErrorFileNotFound;
  result = posix::DeleteKeyIn(parent, escaped);
  close(parent);
  return result;
}

}  // namespace os
