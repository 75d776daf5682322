// What the files of the emulated registry share among themselves: key paths
// walked from the hive (registry_paths.cpp), the journal of a key's parent and
// what a killed run left in it (registry_journal.cpp), the emptying of a key
// through it (registry_delete.cpp), and the journals a run keeps between its
// deletions (registry_kept.cpp). Nothing outside the registry includes it.
#ifndef SORVALIN_PLATFORM_POSIX_REGISTRY_INTERNAL_H
#define SORVALIN_PLATFORM_POSIX_REGISTRY_INTERNAL_H

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/posix/registry.h"

namespace os {
namespace posix {

constexpr size_t kMaxKeyName = 255;
constexpr size_t kEscapedNameSize = kMaxKeyName * 3 + 1;

// Key paths (registry_paths.cpp).

// Takes the next name of a key path; false at its end. Empty names vanish.
bool NextName(const char** cursor, const char** name, size_t* length);
// The number of names in a key path; a Win32 code for a path Wine refuses.
long CountNames(const char* subkey, size_t* count);
// The last name of a key path that holds at least one.
void LastName(const char* subkey, const char** name, size_t* length);
// Opens the hive's directory, never through a link; with create, makes it.
int OpenHive(bool create);
// Opens the key of the first count names of the key path, walking from the
// hive; with create, makes the keys that are missing. host, when given,
// receives its directory. -1 when a key on the way is missing or a link.
int OpenKeyPath(const char* subkey, size_t count, bool create, char* host, size_t size);
// The parent key of the key path's last name (of count names), opened; -1
// when missing.
int OpenKeyParent(const char* subkey, size_t count);

// The parent of the key a deletion works on: its folder open, the key path
// that leads to it from the machine root, and the folder's identity.
struct KeyParent {
  int fd;
  const char* subkey;
  size_t count;  // names of the key path; the parent is the first count - 1
  dev_t device;
  ino_t inode;
  bool movedOut;  // found moved away from below the root once
};

// Whether the parent is still the folder that the key path names below the
// machine root: walked to again from the root and compared by device and
// inode. Once false, parent->movedOut says so from then on.
bool ParentInPlace(KeyParent* parent);

// The deletion of the key named escaped in parent, as one call under the
// parent's lock (registry.cpp); the answer of RegDeleteKeyA.
long DeleteKeyIn(KeyParent* parent, const char* escaped);

// The journal (registry_journal.cpp). A key with values is emptied through
// the journal kJournal of its parent, under the parent's lock. Names in it:
// the key itself when moved in whole, its values under their own names (the
// one named as the key as kSameName), and for a key deleted in place the link
// kInPlaceRecord, whose target is "<inode>/<key's host name>".
constexpr char kJournal[] = "%%deleting";
constexpr char kSameName[] = "%%same";
constexpr char kInPlaceRecord[] = "%%in-place";
// What was moved in for a value but was none, and could not go back.
constexpr char kNoValue[] = "%%no-value";

// Whether a host name is one that no key or value name is stored as: escaped
// names hold a '%' only before two hex digits.
inline bool IsReservedName(const char* name) { return name[0] == '%' && name[1] == '%'; }

// One read of a directory's entries, as struct dirent64 records.
struct DirectoryChunk {
  alignas(struct dirent64) char records[4096];
  size_t size;
};

// Reads the next entries of a directory into chunk (none at its end).
bool ReadChunk(int directory, DirectoryChunk* chunk);
// The next entry of a chunk other than "." and ".."; null at its end.
const struct dirent64* NextEntry(const DirectoryChunk& chunk, size_t* offset);
// DT_REG for a regular file, DT_DIR for a folder, DT_LNK for a link, DT_UNKNOWN
// for anything else; a link is never followed.
unsigned char EntryKind(int directory, const struct dirent64* entry);
// Whether the entry name of directory is, now, a regular file.
bool IsRegularFileAt(int directory, const char* name);
// Moves an entry to a new place, never over one that exists; errno as the
// move left it.
bool MoveEntry(int fromDirectory, const char* from, int toDirectory, const char* to);
// The journal's name for the value of the key name, and back.
const char* JournalName(const char* value, const char* name);
const char* ValueName(const char* entry, const char* name);

// Unlinks the entry of the journal, what a key that is gone left there, when
// the parent is still in place: checked first, every time, so that a parent
// moved out of the root loses nothing there. False when it stays.
bool ClearEntry(KeyParent* parent, int journal, const char* entry);
// Moves every value in the journal back into the key name open as key, or
// unlinks them when key is -1 (each only while the parent is in place).
bool EmptyJournal(KeyParent* parent, int journal, int key, const char* name);
// Puts the key name, moved into the journal and open as key, back under its
// name with every value; false when that cannot be done whole.
bool UndoJournal(KeyParent* parent, int journal, int key, const char* name);
// Puts the values of the key name, emptied in place and open as key, back
// into it and drops the record; false when that cannot be done whole.
bool UndoInPlace(KeyParent* parent, int journal, int key, const char* name);
// Says on standard error that the parent's journal holds what could not be
// undone or cleared, naming it where it is now, once a run for each journal;
// nothing when it holds nothing, or is not there.
void NoteJournalLeft(int parent);
// The host path of the open folder, as the system names it now; false when
// it cannot be had or does not fit.
bool FolderPath(int folder, char* path, size_t size);
bool RemoveJournal(int parent);

// What the parent's journal can be used as; a descriptor otherwise.
constexpr int kNoJournal = -1;     // there is none
constexpr int kStuckJournal = -2;  // it holds what could not be undone or cleared
// Opens the parent's journal, after undoing or clearing what a run that was
// killed left in it. Said on standard error when that cannot be done.
int OpenJournal(KeyParent* parent);

// Deleting (registry_delete.cpp): deletes the key directory name of the
// parent, open as key, when it has no subkeys; closes key. *journal is the
// parent's journal as OpenJournal left it, made when needed.
long RemoveKey(KeyParent* parent, const char* name, int key, int* journal);

// Kept journals (registry_kept.cpp): whether the parent's empty journal is
// kept until the run ends; false when there is no room to remember it.
bool KeepJournal(const KeyParent& parent);

// The tests' hooks (registry.cpp); null when unset.
extern ValueMoveHook valueMoveHook;
extern DeletionStepHook deletionStepHook;
inline void ReachStep(int parent, DeletionStep step) {
  if (deletionStepHook) deletionStepHook(parent, step);
}

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_REGISTRY_INTERNAL_H
