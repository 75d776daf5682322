// The registry of the emulated machine: HKEY_LOCAL_MACHINE\A\B is the
// directory <root>/registry/HKEY_LOCAL_MACHINE/A/B, a value a regular file
// inside its key's directory.
//
// A key name is any text without a backslash. Names a directory could not
// carry literally are escaped, so that no name reaches another directory:
// '%' is stored as %25, '/' as %2F, and the names "." and ".." as %2E and
// %2E%2E. Other characters are stored as their UTF-8 form.
#ifndef SORVALIN_PLATFORM_POSIX_REGISTRY_H
#define SORVALIN_PLATFORM_POSIX_REGISTRY_H

#include <cstddef>

namespace os {
namespace posix {

// The host directory name of one key (or value) name of length characters.
bool EscapeKeyName(const char* name, size_t length, char* out, size_t size);

// A key path below HKEY_LOCAL_MACHINE names its keys as Wine parses it:
// backslashes separate names, empty names vanish, and each name is matched
// without regard to case (that of every code page 1252 letter). No key is
// ever reached through a link.

// Creates the key and its parents when missing (RegCreateKeyEx). 0 or a
// Win32 code: 2 when a key cannot be made, 87 for a name longer than 255
// characters, 161 for a path starting with a backslash; host, when given,
// receives its directory.
long CreateMachineKey(const char* subkey, char* host = nullptr, size_t size = 0);

// Creates (or replaces) a string value of an existing or new key.
long SetMachineValue(const char* subkey, const char* name, const char* data);

// For the emulation's own tests: called with a key's open folder before each
// of its values is moved out of it while the key is deleted (index counts
// them from 0); an answer of false fails that move. Null, the default, for
// none.
using ValueMoveHook = bool (*)(int key, size_t index);
void SetValueMoveHookForTesting(ValueMoveHook hook);

// For the same tests: called with the parent's open folder at each step of
// a deletion, so that a test can act there as another process would, or end
// the run. Where a step that cannot be undone follows, the hook comes just
// before the check that the parent is still below the machine root.
enum class DeletionStep {
  kBeforeKeyMove,  // the key read, before it goes into the journal
  kKeyAside,       // the key moved into the journal, or recorded there
  kValuesAside,    // every value moved into the journal: before the commit
  kCommitted,      // the emptied key removed: before its values are cleared
  kEmptyKey,       // a key without values read, before its folder is removed
  kClearing,       // before each unlink of what the journal holds of a key gone
};
using DeletionStepHook = void (*)(int parent, DeletionStep step);
void SetDeletionStepHookForTesting(DeletionStepHook hook);

// What the end of a run does, registered to run at exit (and before an
// interrupt between two deletions ends the run): removes the empty journal
// folders ("%%deleting") that the run kept in the parents of the keys it
// deleted, never waiting for another run that holds one. Tests call it to see
// the registry as a run leaves it.
void FinishKeyDeletions();

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_REGISTRY_H
