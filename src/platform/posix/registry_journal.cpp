// The journal of a key's parent, and what the next deletion in that parent
// makes of one a killed run left. It is seen before anything else:
//   - one that holds a key moved in whole is undone: the values go back into
//     the key, and the key back under its name, never over a key of that
//     name made since;
//   - one that holds the record of a key deleted in place puts the values
//     back into that key when its folder is still there, and clears them when
//     it is gone;
//   - one that holds only values belonged to a key that is gone: cleared;
//   - one that holds anything else, or that cannot be undone or cleared, is
//     named on standard error and left as it is.
// Clearing unlinks, so each unlink comes only after a check that the parent
// is still the folder below the machine root (ParentInPlace): a parent moved
// out meanwhile loses at most the one unlink under way at the move.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/console.h"
#include "platform/posix/machine.h"
#include "platform/posix/registry_internal.h"

namespace os {
namespace posix {
namespace {

// One pass over the values in the journal: each moved back into the key name
// open as key, or unlinked when key is -1. *acted counts them; false at the
// first that fails, or that finds the parent moved away.
bool PassOverJournal(KeyParent* parent, int journal, int key, const char* name, size_t* acted) {
  *acted = 0;
  if (lseek(journal, 0, SEEK_SET) != 0) return false;
  DirectoryChunk chunk;
  while (ReadChunk(journal, &chunk)) {
    if (chunk.size == 0) return true;
    size_t offset = 0;
    while (const struct dirent64* entry = NextEntry(chunk, &offset)) {
      if (EntryKind(journal, entry) != DT_REG) continue;
      bool done = key >= 0 ? MoveEntry(journal, entry->d_name, key, ValueName(entry->d_name, name))
                           : ClearEntry(parent, journal, entry->d_name);
      if (!done) return false;
      ++*acted;
    }
  }
  return false;
}

// What a journal holds: a key moved in whole, or the record of a key deleted
// in place, or neither; and whether it holds values.
struct JournalContents {
  char folder[kHostNameSize];  // the key moved in, empty for none
  bool record;
  bool values;
};

// Reads a journal; false when it holds anything else, or a folder and a
// record, or more than one of either.
bool ReadJournal(int journal, JournalContents* contents) {
  contents->folder[0] = '\0';
  contents->record = contents->values = false;
  size_t kept = 0;
  DirectoryChunk chunk;
  while (ReadChunk(journal, &chunk)) {
    if (chunk.size == 0) return true;
    size_t offset = 0;
    while (const struct dirent64* entry = NextEntry(chunk, &offset)) {
      unsigned char kind = EntryKind(journal, entry);
      bool reserved = IsReservedName(entry->d_name);
      if (kind == DT_REG && (!reserved || std::strcmp(entry->d_name, kSameName) == 0)) {
        contents->values = true;
      } else if (kind == DT_LNK && std::strcmp(entry->d_name, kInPlaceRecord) == 0) {
        contents->record = true;
        if (kept++ > 0) return false;
      } else if (kind == DT_DIR && !reserved && kept++ == 0) {
        int length = std::snprintf(contents->folder, sizeof contents->folder, "%s", entry->d_name);
        if (length < 0 || static_cast<size_t>(length) >= sizeof contents->folder) return false;
      } else {
        return false;
      }
    }
  }
  return false;
}

// The key an in-place record names: its inode and host name (in target).
bool ReadRecord(int journal, char* target, size_t size, unsigned long long* inode,
                const char** name) {
  ssize_t length = readlinkat(journal, kInPlaceRecord, target, size - 1);
  if (length <= 0 || static_cast<size_t>(length) >= size - 1) return false;
  target[length] = '\0';
  char* slash = std::strchr(target, '/');
  if (!slash || slash == target) return false;
  *slash = '\0';
  *name = slash + 1;
  char* end;
  *inode = std::strtoull(target, &end, 10);
  return *end == '\0' && **name && !std::strchr(*name, '/') && std::strcmp(*name, ".") != 0 &&
         std::strcmp(*name, "..") != 0;
}

// A key deleted in place by a run that was killed: its values go back while
// its folder, the same one, is under its name; a key gone from its name was
// removed, the commit, and its values are cleared. The record goes last.
bool RecoverInPlace(KeyParent* parent, int journal) {
  char target[kHostNameSize + 24];
  unsigned long long inode;
  const char* name;
  if (!ReadRecord(journal, target, sizeof target, &inode, &name)) return false;
  int key = openat(parent->fd, name, kDirectoryNoFollowFlags);
  if (key < 0 && errno != ENOENT) return false;
  struct stat info;
  if (key >= 0 && fstat(key, &info) == 0 && info.st_ino == inode) {
    bool undone = UndoInPlace(parent, journal, key, name);
    close(key);
    return undone;
  }
  if (key >= 0) close(key);
  return EmptyJournal(parent, journal, -1, nullptr) && ClearEntry(parent, journal, kInPlaceRecord);
}

// Whether the parent's journal holds an entry.
bool JournalHoldsAny(int parent) {
  int journal = openat(parent, kJournal, kDirectoryNoFollowFlags);
  if (journal < 0) return false;
  DirectoryChunk chunk;
  size_t offset = 0;
  bool any = ReadChunk(journal, &chunk) && NextEntry(chunk, &offset) != nullptr;
  close(journal);
  return any;
}

// Undoes or clears what a killed run left in the journal.
bool Recover(KeyParent* parent, int journal) {
  JournalContents contents;
  if (!ReadJournal(journal, &contents)) return false;
  if (contents.record) return RecoverInPlace(parent, journal);
  if (!contents.folder[0]) return !contents.values || EmptyJournal(parent, journal, -1, nullptr);
  int key = openat(journal, contents.folder, kDirectoryNoFollowFlags);
  bool undone = key >= 0 && UndoJournal(parent, journal, key, contents.folder);
  if (key >= 0) close(key);
  return undone;
}

}  // namespace

bool ReadChunk(int directory, DirectoryChunk* chunk) {
  ssize_t read = getdents64(directory, chunk->records, sizeof chunk->records);
  chunk->size = read > 0 ? static_cast<size_t>(read) : 0;
  return read >= 0;
}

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

unsigned char EntryKind(int directory, const struct dirent64* entry) {
  unsigned char type = entry->d_type;
  if (type == DT_REG || type == DT_DIR || type == DT_LNK) return type;
  struct stat info;
  if (type != DT_UNKNOWN || fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return DT_UNKNOWN;
  }
  if (S_ISREG(info.st_mode)) return DT_REG;
  if (S_ISLNK(info.st_mode)) return DT_LNK;
  return S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
}

bool IsRegularFileAt(int directory, const char* name) {
  struct stat info;
  return fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
}

bool MoveEntry(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (renameat2(fromDirectory, from, toDirectory, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat info;  // a file system without the flag
  if (fstatat(toDirectory, to, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return renameat(fromDirectory, from, toDirectory, to) == 0;
}

const char* JournalName(const char* value, const char* name) {
  return std::strcmp(value, name) == 0 ? kSameName : value;
}

const char* ValueName(const char* entry, const char* name) {
  return std::strcmp(entry, kSameName) == 0 ? name : entry;
}

// Passes until one finds no value left in the journal.
bool EmptyJournal(KeyParent* parent, int journal, int key, const char* name) {
  for (int pass = 0; pass < 4; ++pass) {
    size_t acted;
    if (!PassOverJournal(parent, journal, key, name, &acted)) return false;
    if (acted == 0) return true;
  }
  return false;
}

bool UndoJournal(KeyParent* parent, int journal, int key, const char* name) {
  return EmptyJournal(parent, journal, key, name) && MoveEntry(journal, name, parent->fd, name);
}

bool UndoInPlace(KeyParent* parent, int journal, int key, const char* name) {
  return EmptyJournal(parent, journal, key, name) && unlinkat(journal, kInPlaceRecord, 0) == 0;
}

bool ClearEntry(KeyParent* parent, int journal, const char* entry) {
  ReachStep(parent->fd, DeletionStep::kClearing);
  return ParentInPlace(parent) && unlinkat(journal, entry, 0) == 0;
}

bool RemoveJournal(int parent) { return unlinkat(parent, kJournal, AT_REMOVEDIR) == 0; }

bool FolderPath(int folder, char* path, size_t size) {
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
  ssize_t length = readlink(link, path, size - 1);
  if (length <= 0 || static_cast<size_t>(length) >= size - 1) return false;
  path[length] = '\0';
  return true;
}

void NoteJournalLeft(int parent) {
  static struct stat noted;
  struct stat journal;
  if (fstatat(parent, kJournal, &journal, AT_SYMLINK_NOFOLLOW) != 0 || !JournalHoldsAny(parent)) {
    return;
  }
  if (journal.st_dev == noted.st_dev && journal.st_ino == noted.st_ino &&
      journal.st_ctim.tv_sec == noted.st_ctim.tv_sec &&
      journal.st_ctim.tv_nsec == noted.st_ctim.tv_nsec) {
    return;
  }
  noted = journal;
  char folder[kHostPathSize], note[kHostPathSize + 160];
  bool named = FolderPath(parent, folder, sizeof folder);
  int used = std::snprintf(note, sizeof note,
                           "sorvalin: %s%s%s holds what a deletion of a registry key left, and it"
                           " could not be cleared or put back under its key's name\n",
                           named ? folder : "a key folder's ", named ? "/" : "", kJournal);
  if (used > 0 && static_cast<size_t>(used) < sizeof note) {
    WriteAll(STDERR_FILENO, note, static_cast<size_t>(used));
  }
}

int OpenJournal(KeyParent* parent) {
  int journal = openat(parent->fd, kJournal, kDirectoryNoFollowFlags);
  if (journal < 0 && errno == ENOENT) return kNoJournal;
  if (journal >= 0 && Recover(parent, journal)) return journal;
  if (journal >= 0) close(journal);
  NoteJournalLeft(parent->fd);
  return kStuckJournal;
}

}  // namespace posix
}  // namespace os
