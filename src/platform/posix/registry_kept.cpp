// A run keeps the (empty) journals it used from one deletion to the next,
// which spares making and removing a folder for every key, and removes them
// on every way out it controls: at exit, and before an interrupt that comes
// between two deletions ends it (one that comes during a deletion waits for
// its end, which removes the journal at once). Each is walked to again from
// the machine root by the host names the walk found, and removed only while
// no other run holds its parent's lock: a run never waits for another once
// its own work is done, and leaves a journal that another run holds to the
// next run in that parent.
//
// What the interrupt's handler does is async-signal-safe: system calls on
// what KeepJournal wrote down, with the interrupts held back, beforehand.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/posix/machine.h"
#include "platform/posix/registry_internal.h"

namespace os {
namespace posix {
namespace {

struct KeptJournal {
  bool used;
  char relative[kHostPathSize];  // the parent's host folder below the root
  dev_t device;
  ino_t inode;
};

struct KeptJournals {
  char root[kHostPathSize];  // the machine root's path, as the walks found it
  dev_t rootDevice;
  ino_t rootInode;
  KeptJournal journals[8];
};
KeptJournals kept;

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Opens the kept journal's parent below the machine root one folder at a
// time, never through a link: -1 when either is no longer the folder that
// was kept.
int OpenKeptParent(const KeptJournal& journal) {
  int fd = open(kept.root, kDirectoryFlags);
  struct stat info;
  if (fd >= 0 &&
      (fstat(fd, &info) != 0 || info.st_dev != kept.rootDevice || info.st_ino != kept.rootInode)) {
    close(fd);
    fd = -1;
  }
  char name[kHostNameSize];
  for (const char* part = journal.relative; fd >= 0 && *part;) {
    size_t length = std::strcspn(part, "/");
    int next = -1;
    if (length < sizeof name) {
      std::memcpy(name, part, length);
      name[length] = '\0';
      next = openat(fd, name, kDirectoryNoFollowFlags);
    }
    close(fd);
    fd = next;
    part += length + (part[length] == '/' ? 1 : 0);
  }
  if (fd >= 0 &&
      (fstat(fd, &info) != 0 || info.st_dev != journal.device || info.st_ino != journal.inode)) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// Removes every kept journal that is empty and no other run holds.
void RemoveKeptJournals() {
  for (KeptJournal& journal : kept.journals) {
    if (!journal.used) continue;
    int parent = OpenKeptParent(journal);
    if (parent >= 0 && flock(parent, LOCK_EX | LOCK_NB) == 0) RemoveJournal(parent);
    if (parent >= 0) close(parent);
    journal.used = false;
  }
}

// An interrupt between two deletions: the journals go, then the interrupt
// takes its default action (the handler was reset as it ran).
void OnInterrupt(int signal) {
  int saved = errno;
  RemoveKeptJournals();
  errno = saved;
  raise(signal);
}

// The handler, for each interrupt whose action is still the default one (an
// interrupt the run was started to ignore stays ignored).
void HandleInterrupts() {
  for (int signal : kInterrupts) {
    struct sigaction action, old;
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int other : kInterrupts) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}

// Writes down the parent's host folder below the root, found by the key
// path's exact host names; false when it is not the parent's.
bool WriteDown(const KeyParent& parent, KeptJournal* journal) {
  char host[kHostPathSize];
  int fd = OpenKeyPath(parent.subkey, parent.count - 1, false, host, sizeof host);
  struct stat info;
  bool same = fd >= 0 && fstat(fd, &info) == 0 && info.st_dev == parent.device &&
              info.st_ino == parent.inode;
  if (fd >= 0) close(fd);
  size_t root = std::strlen(kept.root);
  if (!same || std::strncmp(host, kept.root, root) != 0 || host[root] != '/') return false;
  std::memcpy(journal->relative, host + root + 1, std::strlen(host + root));
  journal->device = parent.device;
  journal->inode = parent.inode;
  return true;
}

// Writes down the machine root the walks start from. Journals kept below
// another root (SORVALIN_MACHINE_ROOT changed meanwhile, as tests change it)
// are no longer this run's machine's: they are forgotten.
bool WriteDownRoot() {
  unsigned long device, inode;
  char root[kHostPathSize];
  if (MachineRootDirectory(&device, &inode) < 0 || !GetMachineRoot(root, sizeof root)) {
    return false;
  }
  if (std::strcmp(root, kept.root) == 0 && kept.rootDevice == static_cast<dev_t>(device) &&
      kept.rootInode == static_cast<ino_t>(inode)) {
    return true;
  }
  for (KeptJournal& journal : kept.journals) journal.used = false;
  std::memcpy(kept.root, root, std::strlen(root) + 1);
  kept.rootDevice = static_cast<dev_t>(device);
  kept.rootInode = static_cast<ino_t>(inode);
  return true;
}

}  // namespace

void FinishKeyDeletions() {
  sigset_t interrupts, saved;
  sigemptyset(&interrupts);
  for (int signal : kInterrupts) sigaddset(&interrupts, signal);
  sigprocmask(SIG_BLOCK, &interrupts, &saved);
  RemoveKeptJournals();
  sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// Called with the interrupts held back.
bool KeepJournal(const KeyParent& parent) {
  static bool registered = false;
  if (!WriteDownRoot()) return false;
  KeptJournal* free = nullptr;
  for (KeptJournal& journal : kept.journals) {
    if (journal.used && journal.device == parent.device && journal.inode == parent.inode) {
      return true;
    }
    if (!journal.used && !free) free = &journal;
  }
  if (!free) return false;
  if (!registered && std::atexit(FinishKeyDeletions) != 0) return false;
  registered = true;
  if (!WriteDown(parent, free)) return false;
  HandleInterrupts();
  free->used = true;
  return true;
}

}  // namespace posix
}  // namespace os
