// Registry keys as directories, deleted as RegDeleteKeyA deletes them: all or
// nothing, and as one call. A key with values is emptied in a journal of its
// parent (below), so that whatever stands in the way, and wherever the run is
// killed, the key is whole under its name or gone. Before the key moved there
// is emptied, it is checked to be still the folder that was read.
//
// Keys are found from the hive one directory at a time, never through a
// link, and walked to anew for every key: no folder below the machine root is
// kept from one call to the next. Between the walk and the removal relative
// to the parent's descriptor, the parent itself may still be moved; no
// descriptor can close that window.
#include "platform/posix/registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/codepage.h"
#include "platform/posix/console.h"
#include "platform/posix/machine.h"

namespace os {
namespace posix {
namespace {

constexpr size_t kMaxKeyName = 255;
constexpr size_t kEscapedNameSize = kMaxKeyName * 3 + 1;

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

// A key with values goes through its parent's journal, the folder kJournal,
// one deletion at a time while the parent's folder is locked:
//   1. the journal is made, empty, unless it is there;
//   2. the key is moved into it under its own name, which the journal thereby
//      keeps;
//   3. each value is moved out of the key into the journal, the one named as
//      the key itself as kSameName. A value that cannot go (immutable,
//      append-only, another user's in a sticky folder, a mount point) fails
//      its move, and nothing is lost;
//   4. the emptied key is removed: that is the commit, and it fails when a
//      value or a subkey appeared meanwhile;
//   5. the values are unlinked.
// Any failure before the commit moves the values back into the key and the
// key back under its name. A journal that a killed run left is seen by the
// next deletion in the same parent before anything else: one that still
// holds its key is undone, one whose key is gone is cleared, and one that can
// be neither is named on standard error and left as it is. The journal
// itself, empty again, stays until the run ends (below).
constexpr char kJournal[] = "%%deleting";
constexpr char kSameName[] = "%%same";

ValueMoveHook value_move_hook = nullptr;

// Whether a host name is one that no key or value name is stored as: escaped
// names hold a '%' only before two hex digits.
bool IsReservedName(const char* name) { return name[0] == '%' && name[1] == '%'; }

// One read of a directory's entries, as struct dirent64 records.
struct DirectoryChunk {
  alignas(struct dirent64) char records[4096];
  size_t size;
};

// Reads the next entries of a directory into chunk (none at its end).
bool ReadChunk(int directory, DirectoryChunk* chunk) {
  ssize_t read = getdents64(directory, chunk->records, sizeof chunk->records);
  chunk->size = read > 0 ? static_cast<size_t>(read) : 0;
  return read >= 0;
}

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

// DT_REG for a regular file, DT_DIR for a folder, DT_UNKNOWN for anything
// else; a link is never followed.
unsigned char EntryKind(int directory, const struct dirent64* entry) {
  if (entry->d_type == DT_REG || entry->d_type == DT_DIR) return entry->d_type;
  struct stat info;
  if (entry->d_type != DT_UNKNOWN ||
      fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return DT_UNKNOWN;
  }
  if (S_ISREG(info.st_mode)) return DT_REG;
  return S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
}

bool IsValue(int key, const struct dirent64* entry) {
  return !IsReservedName(entry->d_name) && EntryKind(key, entry) == DT_REG;
}

// Whether every entry of the key's directory is a value (a regular file);
// *values counts them. A journal of the key's own is no subkey: *journal says
// whether it is there. The first chunk read stays in *first, and *whole
// tells whether it holds every entry.
bool HoldsOnlyValues(int key, DirectoryChunk* first, bool* whole, size_t* values, bool* journal) {
  DirectoryChunk more;
  *values = 0;
  *whole = true;
  *journal = false;
  for (DirectoryChunk* chunk = first;; chunk = &more) {
    if (!ReadChunk(key, chunk)) return false;
    if (chunk->size == 0) return true;
    if (chunk == &more) *whole = false;
    size_t offset = 0;
    while (const struct dirent64* entry = NextEntry(*chunk, &offset)) {
      if (std::strcmp(entry->d_name, kJournal) == 0 && EntryKind(key, entry) == DT_DIR) {
        *journal = true;
      } else if (!IsValue(key, entry)) {
        return false;
      } else {
        ++*values;
      }
    }
  }
}

// Moves an entry to a new place, never over one that exists.
bool MoveEntry(int from_directory, const char* from, int to_directory, const char* to) {
  if (renameat2(from_directory, from, to_directory, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat info;  // a file system without the flag
  return fstatat(to_directory, to, &info, AT_SYMLINK_NOFOLLOW) != 0 &&
         renameat(from_directory, from, to_directory, to) == 0;
}

// The journal's name for the value of the key name, and back.
const char* JournalName(const char* value, const char* name) {
  return std::strcmp(value, name) == 0 ? kSameName : value;
}
const char* ValueName(const char* entry, const char* name) {
  return std::strcmp(entry, kSameName) == 0 ? name : entry;
}

// Moves the values of one chunk of the key name into the journal; false at
// the first entry that is no value or does not move. *moved counts them.
bool MoveChunkOut(int key, const DirectoryChunk& chunk, int journal, const char* name,
                  size_t* moved) {
  size_t offset = 0;
  while (const struct dirent64* entry = NextEntry(chunk, &offset)) {
    if (!IsValue(key, entry)) return false;
    if (value_move_hook && !value_move_hook(key, *moved)) return false;
    if (!MoveEntry(key, entry->d_name, journal, JournalName(entry->d_name, name))) return false;
    ++*moved;
  }
  return true;
}

// Moves every value of the key into the journal, read again when the first
// chunk did not hold them all.
bool MoveValuesOut(int key, const DirectoryChunk& first, bool whole, int journal,
                   const char* name) {
  size_t moved = 0;
  if (whole) return MoveChunkOut(key, first, journal, name, &moved);
  if (lseek(key, 0, SEEK_SET) != 0) return false;
  DirectoryChunk chunk;
  while (ReadChunk(key, &chunk)) {
    if (chunk.size == 0) return true;
    if (!MoveChunkOut(key, chunk, journal, name, &moved)) return false;
  }
  return false;
}

// One pass over the values in the journal: each moved back into the key name
// open as key, or unlinked when key is -1. *acted counts them; false at the
// first that fails.
bool PassOverJournal(int journal, int key, const char* name, size_t* acted) {
  *acted = 0;
  if (lseek(journal, 0, SEEK_SET) != 0) return false;
  DirectoryChunk chunk;
  while (ReadChunk(journal, &chunk)) {
    if (chunk.size == 0) return true;
    size_t offset = 0;
    while (const struct dirent64* entry = NextEntry(chunk, &offset)) {
      if (EntryKind(journal, entry) != DT_REG) continue;
      bool done = key >= 0 ? MoveEntry(journal, entry->d_name, key, ValueName(entry->d_name, name))
                           : unlinkat(journal, entry->d_name, 0) == 0;
      if (!done) return false;
      ++*acted;
    }
  }
  return false;
}

// Passes over the journal until one finds no value left in it.
bool EmptyJournal(int journal, int key, const char* name) {
  for (int pass = 0; pass < 4; ++pass) {
    size_t acted;
    if (!PassOverJournal(journal, key, name, &acted)) return false;
    if (acted == 0) return true;
  }
  return false;
}

bool RemoveJournal(int parent) { return unlinkat(parent, kJournal, AT_REMOVEDIR) == 0; }

// Puts the key name, open as key, back under its name with every value; false
// when that cannot be done whole (what is left stays in the journal).
bool UndoJournal(int parent, int journal, int key, const char* name) {
  return EmptyJournal(journal, key, name) && MoveEntry(journal, name, parent, name);
}

// Says on standard error that the parent's journal holds what could not be
// undone or cleared, once a run for each journal.
void NoteJournalLeft(int parent) {
  static struct stat noted;
  struct stat journal;
  if (fstatat(parent, kJournal, &journal, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (journal.st_dev == noted.st_dev && journal.st_ino == noted.st_ino &&
      journal.st_ctim.tv_sec == noted.st_ctim.tv_sec &&
      journal.st_ctim.tv_nsec == noted.st_ctim.tv_nsec) {
    return;
  }
  noted = journal;
  char link[32], folder[kHostPathSize], note[kHostPathSize + 160];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", parent);
  ssize_t length = readlink(link, folder, sizeof folder - 1);
  folder[length > 0 ? length : 0] = '\0';
  int used =
      std::snprintf(note, sizeof note,
                    "sorvalin: %s%s%s holds what a deletion of a registry key left, and it"
                    " could not be cleared or put back under its key's name\n",
                    length > 0 ? folder : "a key folder's ", length > 0 ? "/" : "", kJournal);
  if (used > 0 && static_cast<size_t>(used) < sizeof note) {
    WriteAll(STDERR_FILENO, note, static_cast<size_t>(used));
  }
}

// What a journal holds: the folder of the key it holds (none: empty), and
// whether it holds values. False when it holds anything but those.
bool ReadJournal(int journal, char* key, size_t size, bool* values) {
  size_t folders = 0;
  key[0] = '\0';
  *values = false;
  DirectoryChunk chunk;
  while (ReadChunk(journal, &chunk)) {
    if (chunk.size == 0) return true;
    size_t offset = 0;
    while (const struct dirent64* entry = NextEntry(chunk, &offset)) {
      unsigned char kind = EntryKind(journal, entry);
      bool reserved = IsReservedName(entry->d_name);
      if (kind == DT_REG && (!reserved || std::strcmp(entry->d_name, kSameName) == 0)) {
        *values = true;
        continue;
      }
      if (kind != DT_DIR || reserved || folders++ > 0) return false;
      int length = std::snprintf(key, size, "%s", entry->d_name);
      if (length < 0 || static_cast<size_t>(length) >= size) return false;
    }
  }
  return false;
}

// What the parent's journal can be used as; a descriptor otherwise.
constexpr int kNoJournal = -1;     // there is none
constexpr int kStuckJournal = -2;  // it holds what could not be undone or cleared

// Opens the parent's journal, after undoing or clearing what a run that was
// killed left in it. Said on standard error when that cannot be done.
int OpenJournal(int parent) {
  int journal = openat(parent, kJournal, kDirectoryNoFollowFlags);
  if (journal < 0 && errno == ENOENT) return kNoJournal;
  char name[kHostNameSize];
  bool values, recovered = false;
  if (journal >= 0 && ReadJournal(journal, name, sizeof name, &values)) {
    if (!name[0]) {
      recovered = !values || EmptyJournal(journal, -1, nullptr);
    } else {
      int key = openat(journal, name, kDirectoryNoFollowFlags);
      recovered = key >= 0 && UndoJournal(parent, journal, key, name);
      if (key >= 0) close(key);
    }
  }
  if (recovered) return journal;
  if (journal >= 0) close(journal);
  NoteJournalLeft(parent);
  return kStuckJournal;
}

// Whether the entry name of directory is still the key's own folder.
bool IsTheKey(int directory, const char* name, const struct stat& key) {
  struct stat info;
  return fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && info.st_dev == key.st_dev &&
         info.st_ino == key.st_ino;
}

// After the commit: the values in the journal are unlinked.
void ClearCommitted(int parent, int journal, const DirectoryChunk& first, bool whole,
                    const char* name) {
  bool cleared = whole;
  size_t offset = 0;
  const struct dirent64* entry;
  while (whole && (entry = NextEntry(first, &offset))) {
    if (unlinkat(journal, JournalName(entry->d_name, name), 0) != 0) cleared = false;
  }
  if (!cleared && !EmptyJournal(journal, -1, nullptr)) NoteJournalLeft(parent);
}

// Steps 2 to 5 for the key name of parent, open as key.
long EmptyThroughJournal(int parent, const char* name, int key, const DirectoryChunk& first,
                         bool whole, int journal) {
  struct stat own;
  if (fstat(key, &own) != 0 || !MoveEntry(parent, name, journal, name)) return kErrorAccessDenied;
  // What was moved is not the key that was read: it goes back, untouched.
  if (!IsTheKey(journal, name, own)) {
    if (!MoveEntry(journal, name, parent, name)) NoteJournalLeft(parent);
    return kErrorAccessDenied;
  }
  if (MoveValuesOut(key, first, whole, journal, name) &&
      unlinkat(journal, name, AT_REMOVEDIR) == 0) {
    ClearCommitted(parent, journal, first, whole, name);
    return kErrorSuccess;
  }
  if (!UndoJournal(parent, journal, key, name)) NoteJournalLeft(parent);
  return kErrorAccessDenied;
}

// A key with values, emptied through the parent's journal, made (step 1)
// when *journal is kNoJournal.
long RemoveKeyWithValues(int parent, const char* name, int key, const DirectoryChunk& first,
                         bool whole, int* journal) {
  if (*journal == kNoJournal && mkdirat(parent, kJournal, 0700) == 0) {
    *journal = openat(parent, kJournal, kDirectoryNoFollowFlags);
  }
  if (*journal < 0) return kErrorAccessDenied;
  return EmptyThroughJournal(parent, name, key, first, whole, *journal);
}

// Whether the key holds only values once its own journal, when it has one,
// is removed: empty, as a run keeps it between deletions, under the key's
// lock. One that holds anything stands as a subkey would.
bool ReadKey(int key, DirectoryChunk* first, bool* whole, size_t* values) {
  bool journal;
  if (!HoldsOnlyValues(key, first, whole, values, &journal)) return false;
  if (!journal) return true;
  return flock(key, LOCK_EX) == 0 && RemoveJournal(key) && lseek(key, 0, SEEK_SET) == 0 &&
         HoldsOnlyValues(key, first, whole, values, &journal) && !journal;
}

// Deletes the key directory name of parent, open as key, when it has no
// subkeys; closes key.
long RemoveKey(int parent, const char* name, int key, int* journal) {
  DirectoryChunk first;
  bool whole;
  size_t values;
  long result = kErrorAccessDenied;
  if (ReadKey(key, &first, &whole, &values)) {
    if (values > 0) {
      result = RemoveKeyWithValues(parent, name, key, first, whole, journal);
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
long DeleteKeyOf(int parent, const char* escaped, int* journal) {
  char found[kHostNameSize];
  const char* entry = escaped;
  int key = openat(parent, escaped, kDirectoryNoFollowFlags);
  if (key < 0) {
    if (!FindEntryAt(parent, escaped, true, found, sizeof found)) return kErrorFileNotFound;
    entry = found;
    key = openat(parent, found, kDirectoryNoFollowFlags);
    if (key < 0) return errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied;
  }
  return RemoveKey(parent, entry, key, journal);
}

// A run keeps the (empty) journals it used from one deletion to the next,
// which spares making and removing a folder for every key, and removes them
// when it ends. Each is found again as a key's parent was: from the key path.
struct KeptJournal {
  char subkey[512];
  size_t count;
  dev_t device;
  ino_t inode;
};
KeptJournal kept_journals[8];

}  // namespace

void FinishKeyDeletions() {
  for (KeptJournal& kept : kept_journals) {
    if (!kept.subkey[0]) continue;
    int parent = OpenKeyParent(kept.subkey, kept.count);
    struct stat info;
    if (parent >= 0 && fstat(parent, &info) == 0 && info.st_dev == kept.device &&
        info.st_ino == kept.inode && flock(parent, LOCK_EX) == 0) {
      RemoveJournal(parent);
    }
    if (parent >= 0) close(parent);
    kept.subkey[0] = '\0';
  }
}

namespace {

// Whether the journal of parent, reached by the key path, is kept until the
// run ends; false when there is no room to remember it.
bool KeepJournal(int parent, const char* subkey, size_t count) {
  static bool registered = false;
  struct stat info;
  size_t length = std::strlen(subkey);
  if (fstat(parent, &info) != 0) return false;
  KeptJournal* free = nullptr;
  for (KeptJournal& kept : kept_journals) {
    if (kept.subkey[0] && kept.device == info.st_dev && kept.inode == info.st_ino) return true;
    if (!kept.subkey[0] && !free) free = &kept;
  }
  if (!free || length >= sizeof free->subkey) return false;
  if (!registered && std::atexit(FinishKeyDeletions) != 0) return false;
  registered = true;
  std::memcpy(free->subkey, subkey, length + 1);
  free->count = count;
  free->device = info.st_dev;
  free->inode = info.st_ino;
  return true;
}

// Whether an interrupt held back waits to end the run.
bool InterruptWaits() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
         sigismember(&pending, SIGHUP) == 1;
}

// One deletion in parent, as one call: under the lock of the parent's folder,
// which the parent's descriptor holds until it is closed, and with the
// interrupts held back until it is done. A run waiting for the lock can still
// be interrupted; one holding it takes an interrupt once the key is done (its
// default action then ends the run between two calls), and removes the
// journal first.
long DeleteKeyIn(int parent, const char* escaped, const char* subkey, size_t count) {
  bool locked = flock(parent, LOCK_EX) == 0;
  sigset_t interrupts, saved;
  sigemptyset(&interrupts);
  sigaddset(&interrupts, SIGINT);
  sigaddset(&interrupts, SIGTERM);
  sigaddset(&interrupts, SIGHUP);
  sigprocmask(SIG_BLOCK, &interrupts, &saved);
  // Without the lock, another run may be working in the journal.
  int journal = locked ? OpenJournal(parent) : kStuckJournal;
  long result = DeleteKeyOf(parent, escaped, &journal);
  if (journal >= 0) {
    close(journal);
    if (InterruptWaits() || !KeepJournal(parent, subkey, count)) RemoveJournal(parent);
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return result;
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

void SetValueMoveHookForTesting(ValueMoveHook hook) { value_move_hook = hook; }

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
  result = posix::DeleteKeyIn(parent, escaped, subkey, count);
  close(parent);
  return result;
}

}  // namespace os
