// The scripted stand-in for sorvalin-backup's services: files, folders and
// registry keys as the tests set them up, every file written kept whole, and
// each call recorded in test_double::machine().calls beside the calls of platform.h.
#ifndef SORVALIN_PLATFORM_DOUBLE_BACKUP_DOUBLE_H
#define SORVALIN_PLATFORM_DOUBLE_BACKUP_DOUBLE_H

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/backup_platform.h"

namespace test_double {

struct Value {
  std::u16string name;
  unsigned long type;
  std::string data;  // its bytes
};

// A key of the map; every key that the path of one names on the way (its
// parent, and so on up) is there too, with no values. Keys are found
// without regard to case, and a key's subkeys are listed as the map spells
// them, in the order of their names' upper case, as Windows lists them.
struct RegistryKey {
  std::vector<Value> values;
  long openResult = os::kErrorSuccess;  // what opening it answers
  // The time of its last write, as QueryKeyInfo gives it; a test that
  // changes the key sets it, or leaves it to show a change it hides.
  unsigned long long lastWrite = 0;
};

// Called with the exact path of a key under HKEY_LOCAL_MACHINE and an index,
// before that index of its subkeys or values is listed: a test changes the
// keys there, as another process would while the key is read.
using BeforeListing = std::function<void(const std::u16string& key, unsigned long index)>;

struct BackupMachine {
  os::LocalTime time = {2026, 12, 23, 9, 5, 7};
  // Files by exact path, with their bytes; files written or copied land here.
  // The services that look a file up find it as Windows does: without
  // regard to case (code page 1252), without the last name's trailing dots
  // and spaces, or by its short name (shortNames).
  std::map<std::string, std::string> files;
  // Folders by exact path; MakePrivateFolder adds one.
  std::set<std::string> folders;
  // Paths whose kind cannot be told.
  std::set<std::string> unknownPaths;
  // Copies that fail, by source path, with the code they answer.
  std::map<std::string, long> copyErrors;
  // Paths whose creation fails (folders and files), with their code.
  std::map<std::string, long> createErrors;
  // Keys under HKEY_LOCAL_MACHINE by exact wide path.
  std::map<std::u16string, RegistryKey> keys;
  // When set, every write to a file of this path fails.
  std::string failingWrites;
  // Paths whose attributes answer ERROR_INVALID_NAME.
  std::set<std::string> invalidNames;
  // Flushes of files of these paths fail, with their code.
  std::map<std::string, long> flushErrors;
  // Renames from these paths fail, with their code.
  std::map<std::string, long> renameErrors;
  // Unless kErrorSuccess, listing folders fails with this code.
  long folderListError = os::kErrorSuccess;
  // Folders that every listing of their parent gives, whatever the pattern,
  // as a match of their short (8.3) name would.
  std::set<std::string> shortNameMatches;
  // Short (8.3) names: a path that spells a file by its short name, to the
  // file's exact path.
  std::map<std::string, std::string> shortNames;
  // Paths whose listing (FindListedName) fails, with the code it answers.
  std::map<std::string, long> listErrors;
  // Paths whose listing gives this name, which may hold characters outside
  // code page 1252, in place of the file's own.
  std::map<std::string, std::u16string> listedNames;
  // When not negative: how many more subkeys open (OpenSubkeyToRead) before
  // each later one fails with subkeyOpenError, as when a tree changes.
  int subkeyOpensLeft = -1;
  long subkeyOpenError = os::kErrorSuccess;
  // Files whose opening to read (OpenFileToRead) fails, with its code.
  std::map<std::string, long> readErrors;
  // Files whose opening to be flushed (OpenFileToFlush) fails, with its code.
  std::map<std::string, long> flushOpenErrors;
  // Files whose cutting back (CutFile) fails, with its code.
  std::map<std::string, long> cutErrors;
  // Files whose closing fails, with its code (the handle is closed still).
  std::map<std::string, long> closeErrors;
  // See BeforeListing: before each subkey's and each value's listing.
  BeforeListing beforeSubkeyListed;
  BeforeListing beforeValueListed;
  // The system's texts of result codes (DescribeError); a code not here has
  // none.
  std::map<long, std::u16string> errorTexts;
  // When set, ForEachFolder lists folders in order of name, as NTFS does;
  // otherwise last name first.
  bool foldersInNameOrder = false;
};

// The backup machine; Reset of platform_double.h does not touch it,
// ResetBackup gives a fresh one.
BackupMachine& backup();
void ResetBackup();

// UTF-16 text of ANSI (code page 1252) text, and back for text within it
// ('?' for any other character).
std::u16string WideOf(const std::string& ansi);
std::string AnsiOf(const std::u16string& wide);

// The hives under HKEY_USERS and the accounts of SIDs, for the report on
// users' language lists; ResetBackup gives a fresh one too.
struct UsersMachine {
  // Keys under HKEY_USERS by exact wide path, such as
  // u"S-1-5-21-1\\Keyboard Layout\\Preload"; a key's parents exist with it.
  // u"" is HKEY_USERS itself, which opens unless it is set here to fail.
  std::map<std::u16string, RegistryKey> keys;
  // Accounts by SID: {domain, name}.
  std::map<std::u16string, std::pair<std::u16string, std::u16string>> accounts;
};
UsersMachine& users();

// The key that a handle of OpenUsersKeyToRead names; null for any other.
const RegistryKey* OpenedUsersKey(os::KeyHandle key);
// The names of the subkeys of a key that OpenUsersKeyToRead opened: false
// for any other handle.
bool UsersSubkeys(os::KeyHandle key, std::vector<std::u16string>* names);
// Closes that handle; a null one closes them all.
void ForgetUsersKey(os::KeyHandle key);
// How many keys are open, under HKEY_LOCAL_MACHINE and HKEY_USERS.
std::size_t KeysLeftOpen();

}  // namespace test_double

#endif  // SORVALIN_PLATFORM_DOUBLE_BACKUP_DOUBLE_H
