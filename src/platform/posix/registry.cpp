// Registry keys as directories, deleted as RegDeleteKeyA deletes them: all or
// nothing, and as one call. A key with values is emptied in a journal of its
// parent (registry_delete.cpp), so that whatever stands in the way, and
// wherever the run is killed, the key is whole under its name or gone.
//
// Keys are walked to from the machine root for every call
// (registry_paths.cpp). Between a walk and the step relative to the parent's
// descriptor that follows it, the parent itself may still be moved; no
// descriptor can close that window of one step.
#include "platform/posix/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "platform/posix/codepage.h"
#include "platform/posix/console.h"
#include "platform/posix/machine.h"
#include "platform/posix/registry_internal.h"

namespace os {
namespace posix {

ValueMoveHook valueMoveHook = nullptr;
DeletionStepHook deletionStepHook = nullptr;

namespace {

// Deletes the key of escaped name in parent: the exact name first; else the
// entry found without regard to case. A key whose directory is a link is
// never opened.
long DeleteKeyOf(KeyParent* parent, const char* escaped, int* journal) {
  char found[kHostNameSize];
  const char* entry = escaped;
  int key = openat(parent->fd, escaped, kDirectoryNoFollowFlags);
  if (key < 0) {
    if (!FindEntryAt(parent->fd, escaped, true, found, sizeof found)) return kErrorFileNotFound;
    entry = found;
    key = openat(parent->fd, found, kDirectoryNoFollowFlags);
    if (key < 0) return errno == ENOENT ? kErrorFileNotFound : kErrorAccessDenied;
  }
  return RemoveKey(parent, entry, key, journal);
}

// Whether an interrupt held back waits to end the run.
bool InterruptWaits() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
         sigismember(&pending, SIGHUP) == 1;
}

// How long a deletion tries again for a parent's lock that another process
// holds, and how long it sleeps between two tries.
constexpr long kLockPatienceMs = 2000;
constexpr long kLockRetryMs = 10;

long MillisecondsSince(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Says once on standard error which folder's lock the run waits for.
void NoteLockWait(int parent) {
  char folder[kHostPathSize], note[kHostPathSize + 120];
  bool named = FolderPath(parent, folder, sizeof folder);
  int used = std::snprintf(note, sizeof note,
                           "sorvalin: another process holds the lock of %s; waiting for it"
                           " for up to two seconds\n",
                           named ? folder : "a registry key's folder");
  if (used > 0 && static_cast<size_t>(used) < sizeof note) {
    WriteAll(STDERR_FILENO, note, static_cast<size_t>(used));
  }
}

enum LockResult { kLocked, kLockHeld, kLockFailed };

// Takes the lock of the parent's folder without waiting for ever: one that
// another process holds (a run stopped with Ctrl-Z, say) is tried again for
// kLockPatienceMs, said once on standard error, and then given up (kLockHeld).
LockResult LockParent(int parent) {
  if (flock(parent, LOCK_EX | LOCK_NB) == 0) return kLocked;
  if (errno != EWOULDBLOCK) return kLockFailed;
  NoteLockWait(parent);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (MillisecondsSince(start) < kLockPatienceMs) {
    struct timespec pause = {0, kLockRetryMs * 1000000};
    nanosleep(&pause, nullptr);
    if (flock(parent, LOCK_EX | LOCK_NB) == 0) return kLocked;
    if (errno != EWOULDBLOCK) return kLockFailed;
  }
  return kLockHeld;
}

}  // namespace

// One deletion in parent, as one call: under the lock of the parent's folder,
// which the parent's descriptor holds until the deletion is done, and with the
// interrupts held back until it is done. A lock that another run keeps fails
// the deletion, the key untouched, as a refused one fails. A run trying for
// the lock can still be interrupted; one holding it takes an interrupt once
// the key is done (its default action then ends the run between two calls),
// and removes the journal first. So does a deletion that found its parent
// moved away, unless it had committed: then the parent is left alone there.
long DeleteKeyIn(KeyParent* parent, const char* escaped) {
  LockResult lock = LockParent(parent->fd);
  if (lock == kLockHeld) return kErrorAccessDenied;
  bool locked = lock == kLocked;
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
    // A deletion that failed whole takes its journal with it wherever the
    // parent went; else the journal goes only while the parent is in place.
    bool here = result == kErrorAccessDenied || ParentInPlace(parent);
    if (here && (parent->movedOut || InterruptWaits() || !KeepJournal(*parent))) {
      RemoveJournal(parent->fd);
    }
  }
  // Let go before an interrupt can come, so that its handler finds the
  // parent's lock free.
  if (locked) flock(parent->fd, LOCK_UN);
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  return result;
}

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

void SetValueMoveHookForTesting(ValueMoveHook hook) { valueMoveHook = hook; }

void SetDeletionStepHookForTesting(DeletionStepHook hook) { deletionStepHook = hook; }

}  // namespace posix

}  // namespace os
