// A key with values is deleted through its parent's journal (see
// registry_internal.h), one deletion at a time while the parent's folder is
// locked:
//   1. the journal is made, empty, unless it is there;
//   2. the key is moved into it under its own name, which the journal thereby
//      keeps, and checked to be still the folder that was read;
//   3. each value is moved out of the key into the journal, and checked to be
//      a value once there. A value that cannot go (immutable, append-only,
//      another user's in a sticky folder, a mount point) fails its move, and
//      nothing is lost; a folder moved in for a value goes back;
//   4. the emptied key is removed: that is the commit, and it fails when a
//      value or a subkey appeared meanwhile;
//   5. the values are unlinked.
// Any failure before the commit moves the values back into the key and the
// key back under its name. Where the key's folder cannot be moved (EXDEV:
// overlayfs without redirectDir, for a folder of a lower layer), the key is
// deleted in place: step 2 records its name and inode in the journal instead,
// the removal of the emptied folder under its name is the commit, and the
// record goes once the values are cleared. A run killed then leaves the key
// under its name with some values aside, which the next run puts back.
//
// Before the commit, before each unlink of the values once it is made, before
// the removal of a key without values and before each further chunk of a
// large key's values is moved, the parent is walked to again from the machine
// root (ParentInPlace): found moved away before the commit, the deletion
// fails whole; after it, the values left stay in the journal where the parent
// went, and the journal is named there on standard error. Each check leaves a
// window of one step, the one that follows it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/machine.h"
#include "platform/posix/registry_internal.h"

namespace os {
namespace posix {
namespace {

bool IsValue(int key, const struct dirent64* entry) {
  return !IsReservedName(entry->d_name) && EntryKind(key, entry) == DT_REG;
}

// A key as read before its deletion: the first chunk of its entries, whether
// that holds every entry, and how many values it has.
struct KeyRead {
  DirectoryChunk first;
  bool whole;
  size_t values;
};

// Whether every entry of the key's directory is a value (a regular file). A
// journal of the key's own is no subkey: *journal says whether it is there.
bool HoldsOnlyValues(int key, KeyRead* read, bool* journal) {
  DirectoryChunk more;
  read->values = 0;
  read->whole = true;
  *journal = false;
  for (DirectoryChunk* chunk = &read->first;; chunk = &more) {
    if (!ReadChunk(key, chunk)) return false;
    if (chunk->size == 0) return true;
    if (chunk == &more) read->whole = false;
    size_t offset = 0;
    while (const struct dirent64* entry = NextEntry(*chunk, &offset)) {
      if (std::strcmp(entry->d_name, kJournal) == 0 && EntryKind(key, entry) == DT_DIR) {
        *journal = true;
      } else if (!IsValue(key, entry)) {
        return false;
      } else {
        ++read->values;
      }
    }
  }
}

// Moves the values of one chunk of the key name into the journal; false at
// the first entry that is no value or does not move. Each is checked once in
// the journal: what another process put in a value's place since the chunk
// was read (a folder) goes back at once. *moved counts them.
bool MoveChunkOut(int key, const DirectoryChunk& chunk, int journal, const char* name,
                  size_t* moved) {
  size_t offset = 0;
  while (const struct dirent64* entry = NextEntry(chunk, &offset)) {
    if (!IsValue(key, entry)) return false;
    if (valueMoveHook && !valueMoveHook(key, *moved)) return false;
    const char* aside = JournalName(entry->d_name, name);
    if (!MoveEntry(key, entry->d_name, journal, aside)) return false;
    if (!IsRegularFileAt(journal, aside)) {
      // One that cannot go back (its name taken again) stays under a name
      // that no run takes for a key, and the journal is named.
      if (!MoveEntry(journal, aside, key, entry->d_name))
        MoveEntry(journal, aside, journal, kNoValue);
      return false;
    }
    ++*moved;
  }
  return true;
}

// Moves every value of the key into the journal, read again when the first
// chunk did not hold them all. Moves can be undone: each chunk after the
// first goes only while the parent is in place, and the commit checks again
// after the last.
bool MoveValuesOut(KeyParent* parent, int key, const KeyRead& read, int journal, const char* name) {
  size_t moved = 0;
  if (read.whole) return MoveChunkOut(key, read.first, journal, name, &moved);
  if (lseek(key, 0, SEEK_SET) != 0) return false;
  DirectoryChunk chunk;
  for (bool first = true; ReadChunk(key, &chunk); first = false) {
    if (chunk.size == 0) return true;
    if (!first && !ParentInPlace(parent)) return false;
    if (!MoveChunkOut(key, chunk, journal, name, &moved)) return false;
  }
  return false;
}

bool IsThere(int directory, const char* name) {
  struct stat info;
  return fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether the entry name of directory is still the key's own folder.
bool IsTheKey(int directory, const char* name, const struct stat& key) {
  struct stat info;
  return fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == key.st_dev &&
         info.st_ino == key.st_ino;
}

// After the commit: the values in the journal are unlinked, each while the
// parent is in place; what is left is named.
void ClearCommitted(KeyParent* parent, int journal, const KeyRead& read, const char* name) {
  ReachStep(parent->fd, DeletionStep::kCommitted);
  bool cleared = read.whole;
  size_t offset = 0;
  const struct dirent64* entry;
  while (cleared && (entry = NextEntry(read.first, &offset))) {
    cleared = ClearEntry(parent, journal, JournalName(entry->d_name, name));
  }
  if (!cleared && !EmptyJournal(parent, journal, -1, nullptr)) NoteJournalLeft(parent->fd);
}

// Step 2 of the in-place form: the record of the key name, of inode own.
bool RecordInPlace(int journal, const char* name, const struct stat& own) {
  char target[kHostNameSize + 24];
  int used = std::snprintf(target, sizeof target, "%llu/%s",
                           static_cast<unsigned long long>(own.st_ino), name);
  return used > 0 && static_cast<size_t>(used) < sizeof target &&
         symlinkat(target, journal, kInPlaceRecord) == 0;
}

// The in-place form, steps 2 to 5, for the key name of parent, open as key.
// Between the check that the folder under the name is the key and its
// removal, one step, that folder may still be swapped.
long EmptyInPlace(KeyParent* parent, const char* name, int key, const struct stat& own,
                  const KeyRead& read, int journal) {
  if (!IsTheKey(parent->fd, name, own) || !RecordInPlace(journal, name, own)) {
    return kErrorAccessDenied;
  }
  ReachStep(parent->fd, DeletionStep::kKeyAside);
  if (MoveValuesOut(parent, key, read, journal, name)) {
    ReachStep(parent->fd, DeletionStep::kValuesAside);
    if (ParentInPlace(parent) && IsTheKey(parent->fd, name, own) &&
        unlinkat(parent->fd, name, AT_REMOVEDIR) == 0) {
      ClearCommitted(parent, journal, read, name);
      if (!ClearEntry(parent, journal, kInPlaceRecord)) NoteJournalLeft(parent->fd);
      return kErrorSuccess;
    }
  }
  if (!UndoInPlace(parent, journal, key, name) || IsThere(journal, kNoValue)) {
    NoteJournalLeft(parent->fd);
  }
  return kErrorAccessDenied;
}

// Steps 2 to 5 for the key name of parent, open as key.
long EmptyThroughJournal(KeyParent* parent, const char* name, int key, const KeyRead& read,
                         int journal) {
  struct stat own;
  if (fstat(key, &own) != 0) return kErrorAccessDenied;
  ReachStep(parent->fd, DeletionStep::kBeforeKeyMove);
  if (!MoveEntry(parent->fd, name, journal, name)) {
    if (errno == EXDEV) return EmptyInPlace(parent, name, key, own, read, journal);
    return kErrorAccessDenied;
  }
  // What was moved is not the key that was read: it goes back, untouched.
  if (!IsTheKey(journal, name, own)) {
    if (!MoveEntry(journal, name, parent->fd, name)) NoteJournalLeft(parent->fd);
    return kErrorAccessDenied;
  }
  ReachStep(parent->fd, DeletionStep::kKeyAside);
  if (MoveValuesOut(parent, key, read, journal, name)) {
    ReachStep(parent->fd, DeletionStep::kValuesAside);
    if (ParentInPlace(parent) && unlinkat(journal, name, AT_REMOVEDIR) == 0) {
      ClearCommitted(parent, journal, read, name);
      return kErrorSuccess;
    }
  }
  if (!UndoJournal(parent, journal, key, name) || IsThere(journal, kNoValue)) {
    NoteJournalLeft(parent->fd);
  }
  return kErrorAccessDenied;
}

// A key with values, emptied through the parent's journal, made (step 1)
// when *journal is kNoJournal. One made that cannot be opened goes at once.
long RemoveKeyWithValues(KeyParent* parent, const char* name, int key, const KeyRead& read,
                         int* journal) {
  if (*journal == kNoJournal && mkdirat(parent->fd, kJournal, 0700) == 0) {
    *journal = openat(parent->fd, kJournal, kDirectoryNoFollowFlags);
    if (*journal < 0) RemoveJournal(parent->fd);
  }
  if (*journal < 0) return kErrorAccessDenied;
  return EmptyThroughJournal(parent, name, key, read, *journal);
}

// Whether the key holds only values once its own journal, when it has one,
// is removed: empty, as a run keeps it between deletions, under the key's
// lock, which is never waited for, and while the parent is in place. One that
// holds anything stands as a subkey would.
bool ReadKey(KeyParent* parent, int key, KeyRead* read) {
  bool journal;
  if (!HoldsOnlyValues(key, read, &journal)) return false;
  if (!journal) return true;
  return flock(key, LOCK_EX | LOCK_NB) == 0 && ParentInPlace(parent) && RemoveJournal(key) &&
         lseek(key, 0, SEEK_SET) == 0 && HoldsOnlyValues(key, read, &journal) && !journal;
}

}  // namespace

long RemoveKey(KeyParent* parent, const char* name, int key, int* journal) {
  KeyRead read;
  long result = kErrorAccessDenied;
  if (ReadKey(parent, key, &read)) {
    if (read.values > 0) {
      result = RemoveKeyWithValues(parent, name, key, read, journal);
    } else {
      ReachStep(parent->fd, DeletionStep::kEmptyKey);
      if (ParentInPlace(parent) && unlinkat(parent->fd, name, AT_REMOVEDIR) == 0) {
        result = kErrorSuccess;
      }
    }
  }
  close(key);
  return result;
}

}  // namespace posix
}  // namespace os
