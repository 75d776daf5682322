// The scripted stand-in for the companion's services (backup_double.h).
#include "platform/double/backup_double.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/double/platform_double.h"
#include "platform/platform.h"

namespace test_double {

namespace {

// Indexed by a byte's value minus 0x80, for bytes 0x80 to 0x9F; the other bytes equal their code
// units. WideOf reads the table forward and AnsiOf searches it backward, so an entry that appeared
// twice would break the round trip.
const char16_t kHighHalf[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A function's static is built at first use, and ResetBackup assigns into the same object, so a
// reference that backup() gave out stays good across a reset.
BackupMachine& State() {
  static BackupMachine state;
  return state;
}

void Record(const std::string& call) { machine().calls.push_back(call); }

// Open files: handle number to path.
std::map<std::intptr_t, std::string>& OpenFiles() {
  // Holds the handles of CreateNewFile and of OpenFileToFlush alike; writing, flushing and cutting
  // look here alone, so a handle opened to read is invalid to them.
  static std::map<std::intptr_t, std::string> open;
  return open;
}

// Open keys: handle number to path.
std::map<std::intptr_t, std::u16string>& OpenKeys() {
  // Keeps the path rather than a pointer to the key, so a key that a test deletes while it is open
  // can be noticed (see Deleted).
  static std::map<std::intptr_t, std::u16string> open;
  return open;
}

// One counter serves written files, read files and both kinds of keys, so a number is in at most
// one of the maps of open handles. It starts at 1, so a handle is not null, and a reset does not
// rewind it, so a handle kept from before a reset cannot match a later one.
std::intptr_t NextHandle() {
  static std::intptr_t next = 0;
  return ++next;
}

// Files open for reading: handle number to path and the offset reached.
std::map<std::intptr_t, std::pair<std::string, size_t>>& ReadFiles() {
  static std::map<std::intptr_t, std::pair<std::string, size_t>> open;
  return open;
}

// The upper case of a character, as Windows folds names, for the characters
// of code page 1252 (the micro sign's is the Greek capital mu, outside it).
char16_t FoldUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c == 0xB5) return 0x039C;
  // 0xE9 becomes 0xC9, for instance. 0xF7 is the division sign, no letter, and folding it would
  // make it equal to the multiplication sign at 0xD7.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  // These three sit right after their capitals, unlike the Latin-1 letters, which are 0x20 away.
  if (c == 0x0161 || c == 0x0153 || c == 0x017E) return static_cast<char16_t>(c - 1);
  if (c == 0xFF) return 0x0178;
  return c;
}

// Folding turns one unit into one unit, so texts of different lengths cannot be equal.
bool SameFolded(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldUnit(a[i]) != FoldUnit(b[i])) return false;
  }
  return true;
}

// path without the trailing dots and spaces of its last name.
std::string Trimmed(std::string path) {
  // The test of the character before the last keeps at least one character of the name: "C:\a. ."
  // becomes "C:\a", but "C:\.." stops at "C:\.". The size test comes first, so that size() - 2
  // cannot wrap.
  while (path.size() > 1 && (path.back() == '.' || path.back() == ' ') &&
         path[path.size() - 2] != '\\') {
    path.pop_back();
  }
  return path;
}

// The exact path of the file or folder that path names, or "" when none.
std::string FindFile(const std::string& path) {
  // An exact spelling wins before any folding, so two entries that differ only in case can still
  // each be reached by their own path.
  if (State().files.count(path) != 0 || State().folders.count(path) != 0) return path;
  const std::u16string wanted = WideOf(Trimmed(path));
  // Short names go before the files and folders, and the answer is the long path as the test gave
  // it, without a check that it is set up.
  for (const auto& entry : State().shortNames) {
    if (SameFolded(WideOf(entry.first), wanted)) return entry.second;
  }
  for (const auto& entry : State().files) {
    if (SameFolded(WideOf(entry.first), wanted)) return entry.first;
  }
  for (const std::string& folder : State().folders) {
    if (SameFolded(WideOf(folder), wanted)) return folder;
  }
  return "";
}

// The exact path of the key that path names (as the map spells it).
bool FindKey(const std::u16string& path, std::u16string* exact) {
  // The whole map is searched because a parent may exist only as the start of a longer path. With
  // u"Software\\Abc" alone in the map, u"SOFTWARE" is found and exact becomes u"Software", which
  // is itself no entry of the map; callers must allow for that.
  for (const auto& entry : State().keys) {
    const std::u16string& key = entry.first;
    if (key.size() < path.size() || !SameFolded(key.substr(0, path.size()), path)) continue;
    // The match must end where a name ends: u"Soft" does not name a key through u"Software\\Abc",
    // since the next character is no backslash.
    if (key.size() == path.size() || key[path.size()] == u'\\') {
      *exact = key.substr(0, path.size());
      return true;
    }
  }
  return false;
}

// The names of the subkeys of the key of exact path, in the map's order.
std::vector<std::u16string> SubkeysOf(const std::u16string& exact) {
  std::vector<std::u16string> names;
  for (const auto& entry : State().keys) {
    const std::u16string& key = entry.first;
    // The size test guards the index after it, and asks for at least one character beyond the
    // backslash.
    if (key.size() <= exact.size() + 1 || key[exact.size()] != u'\\') continue;
    if (!SameFolded(key.substr(0, exact.size()), exact)) continue;
    std::u16string name = key.substr(exact.size() + 1);
    // Keeps only the next name on the way down. Without a further backslash, find gives npos and
    // substr keeps the whole name.
    name = name.substr(0, name.find(u'\\'));
    bool listed = false;
    // Several longer paths can pass through the same subkey; it is listed once, in the spelling
    // met first.
    for (const std::u16string& known : names) listed = listed || SameFolded(known, name);
    if (!listed) names.push_back(name);
  }
  // Compares folded units and puts the shorter name first when one begins the other, so u"a" comes
  // before u"AB". The indexes of ReadSubkeyNameAt follow this order.
  std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (FoldUnit(a[i]) != FoldUnit(b[i])) return FoldUnit(a[i]) < FoldUnit(b[i]);
    }
    return a.size() < b.size();
  });
  return names;
}

}  // namespace

BackupMachine& backup() { return State(); }

// The open handles go with the state, so one left from an earlier test answers kErrorInvalidHandle
// instead of reaching the new files or keys. The recorded calls are kept, as they belong to
// machine().
void ResetBackup() {
  State() = BackupMachine();
  OpenFiles().clear();
  OpenKeys().clear();
  ReadFiles().clear();
  users() = UsersMachine();
  ForgetUsersKey(nullptr);
}

std::u16string WideOf(const std::string& ansi) {
  std::u16string wide;
  // The loop variable is unsigned because a plain char may be negative from 0x80 up and would then
  // miss the range test.
  for (unsigned char c : ansi) wide += c >= 0x80 && c < 0xA0 ? kHighHalf[c - 0x80] : char16_t(c);
  return wide;
}

std::string AnsiOf(const std::u16string& wide) {
  std::string ansi;
  for (char16_t c : wide) {
    char byte = '?';
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) byte = static_cast<char>(c);
    // The table also holds a few units below 0xA0 that stand for themselves, such as 0x81, which
    // the test above leaves out. A unit like 0x0080 that is in neither place stays '?'.
    for (int i = 0; i < 32; ++i) {
      if (kHighHalf[i] == c) byte = static_cast<char>(0x80 + i);
    }
    ansi += byte;
  }
  return ansi;
}

}  // namespace test_double

namespace os {

using test_double::OpenFiles;
using test_double::OpenKeys;
using test_double::Record;
using test_double::State;

// The time is the one the test set and stands still between calls.
void GetLocalTimeNow(LocalTime* time) {
  Record("GetLocalTimeNow");
  *time = State().time;
}

int GetPathKind(const char* path) {
  Record(std::string("GetPathKind(") + path + ")");
  // The two scripted answers match the path exactly as passed and come before the search, so they
  // hold whether or not the path is set up.
  if (State().unknownPaths.count(path) != 0) return kPathUnknown;
  if (State().invalidNames.count(path) != 0) return kPathNoSuchName;
  const std::string found = test_double::FindFile(path);
  // The search gives back the map's spelling, so these exact lookups work for a path in another
  // case too. A path set up as both counts as a folder.
  if (State().folders.count(found) != 0) return kPathFolder;
  return State().files.count(found) != 0 ? kPathFile : kPathMissing;
}

long MakePrivateFolder(const char* path) {
  Record(std::string("MakePrivateFolder(") + path + ")");
  auto failing = State().createErrors.find(path);
  // A scripted failure is answered before the test for an existing path, and adds no folder.
  if (failing != State().createErrors.end()) return failing->second;
  if (State().folders.count(path) != 0 || State().files.count(path) != 0) {
    return kErrorAlreadyExists;
  }
  State().folders.insert(path);
  return kErrorSuccess;
}

long CopyFileNew(const char* from, const char* to) {
  Record(std::string("CopyFileNew(") + from + "," + to + ")");
  auto failing = State().copyErrors.find(from);
  if (failing != State().copyErrors.end()) return failing->second;
  // FindFile may answer with a folder, which is not in files, so copying a folder ends as
  // kErrorFileNotFound.
  auto source = State().files.find(test_double::FindFile(from));
  if (source == State().files.end()) return kErrorFileNotFound;
  // The target is searched for as loosely as the source, so a name that differs only in case
  // already counts as taken.
  if (!test_double::FindFile(to).empty()) return kErrorFileExists;
  // Inserting into a std::map leaves its iterators valid, so source can still be read while the
  // new entry is made.
  State().files[to] = source->second;
  return kErrorSuccess;
}

FileHandle CreateNewFile(const char* path, long* error) {
  Record(std::string("CreateNewFile(") + path + ")");
  auto failing = State().createErrors.find(path);
  *error = kErrorSuccess;
  if (failing != State().createErrors.end()) *error = failing->second;
  // An existing path overrides a scripted error: with both, the caller gets kErrorFileExists.
  if (State().files.count(path) != 0 || State().folders.count(path) != 0) {
    *error = kErrorFileExists;
  }
  if (*error != kErrorSuccess) return nullptr;
  // The file exists, empty, from here on, even if nothing is ever written to it or the handle is
  // not closed.
  State().files[path] = "";
  std::intptr_t handle = test_double::NextHandle();
  OpenFiles()[handle] = path;
  return reinterpret_cast<FileHandle>(handle);
}

long WriteToFile(FileHandle file, const void* bytes, unsigned count) {
  auto open = OpenFiles().find(reinterpret_cast<std::intptr_t>(file));
  if (open == OpenFiles().end()) return kErrorInvalidHandle;
  // Fails before anything is appended, so the bytes of earlier writes stay as they were.
  if (open->second == State().failingWrites) return kErrorDiskFull;
  // Adds at the end, whichever call opened the handle; count is given, so zero bytes in the data
  // are kept.
  State().files[open->second].append(static_cast<const char*>(bytes), count);
  return kErrorSuccess;
}

long CloseFile(FileHandle file) {
  Record("CloseFile");
  std::intptr_t handle = reinterpret_cast<std::intptr_t>(file);
  auto open = OpenFiles().find(handle);
  long error = kErrorSuccess;
  if (open != OpenFiles().end()) {
    // Looked up before the erase below, which makes the iterator invalid. Only handles in
    // OpenFiles have a path to look up here; closing a file opened to read has no scripted
    // failure.
    auto failing = State().closeErrors.find(open->second);
    if (failing != State().closeErrors.end()) error = failing->second;
  }
  // A number is in at most one of the two maps, so the sum is 1 for an open handle and 0 for an
  // unknown one or one closed before.
  if (OpenFiles().erase(handle) + test_double::ReadFiles().erase(handle) != 1)
    error = kErrorInvalidHandle;
  return error;
}

bool AnsiToWide(const char* text, char16_t* wide, unsigned size, unsigned* length) {
  std::u16string converted = test_double::WideOf(text);
  // size counts units with the terminating zero, while length is given without it: a buffer of 4
  // holds 3 characters. On false neither output is touched.
  if (converted.size() + 1 > size) return false;
  std::memcpy(wide, converted.c_str(), (converted.size() + 1) * sizeof(char16_t));
  *length = static_cast<unsigned>(converted.size());
  return true;
}

namespace {

// Opens the key of path (any case) as OpenMachineKeyToRead does.
long OpenKeyAt(const std::u16string& path, KeyHandle* key) {
  *key = nullptr;
  std::u16string exact;
  if (!test_double::FindKey(path, &exact)) return kErrorFileNotFound;
  // May find nothing although the key exists, when exact is only the start of longer paths; such a
  // key has no scripted result and opens.
  auto found = State().keys.find(exact);
  if (found != State().keys.end() && found->second.openResult != kErrorSuccess) {
    return found->second.openResult;
  }
  std::intptr_t handle = test_double::NextHandle();
  OpenKeys()[handle] = exact;
  *key = reinterpret_cast<KeyHandle>(handle);
  return kErrorSuccess;
}

// The exact path of an open key, or null.
const std::u16string* OpenKeyPath(KeyHandle key) {
  // The pointer leads into OpenKeys and holds until that handle is closed or a reset. Null also
  // stands for a handle under HKEY_USERS, which is how callers tell the two kinds apart.
  auto open = OpenKeys().find(reinterpret_cast<std::intptr_t>(key));
  return open == OpenKeys().end() ? nullptr : &open->second;
}

// Whether the key of an open handle has been deleted since it was opened.
bool Deleted(KeyHandle key) {
  const std::u16string* path = OpenKeyPath(key);
  std::u16string exact;
  // A key counts as present while a longer path still runs through it, so removing its own entry
  // alone is not enough. Handles of HKEY_USERS have no path here and answer false.
  return path != nullptr && !test_double::FindKey(*path, &exact);
}

// The values of an open key (none for a key that only a longer path
// names), or null.
const test_double::RegistryKey* OpenKey(KeyHandle key) {
  // Static, so that the pointer returned for a key without an entry outlives the call.
  static const test_double::RegistryKey kNoValues;
  const std::u16string* path = OpenKeyPath(key);
  if (path == nullptr) return test_double::OpenedUsersKey(key);
  auto found = State().keys.find(*path);
  return found == State().keys.end() ? &kNoValues : &found->second;
}

}  // namespace

long OpenMachineKeyToRead(const char16_t* subkey, KeyHandle* key) {
  Record("OpenMachineKeyToRead(" + test_double::AnsiOf(subkey) + ")");
  return OpenKeyAt(subkey, key);
}

long QueryKeyInfo(KeyHandle key, KeyInfo* info) {
  // Must come before OpenKey, which would take a deleted key for one that merely has no values.
  if (Deleted(key)) return kErrorKeyDeleted;
  const test_double::RegistryKey* found = OpenKey(key);
  if (found == nullptr) return kErrorInvalidHandle;
  const std::u16string* path = OpenKeyPath(key);
  std::vector<std::u16string> subkeys;
  if (path != nullptr) {
    subkeys = test_double::SubkeysOf(*path);
  } else {
    // The result needs no check: with no path here, found can only have come from an open key
    // under HKEY_USERS.
    test_double::UsersSubkeys(key, &subkeys);
  }
  *info = KeyInfo{static_cast<unsigned long>(subkeys.size()),
                  static_cast<unsigned long>(found->values.size()), 0, 0, found->lastWrite};
  // The longest name and the longest data may come from different values: u"A" with 4 bytes and
  // u"Name" with 2 give 4 and 4. Names are counted in units, without the terminating zero.
  for (const auto& value : found->values) {
    if (value.name.size() > info->longestName) info->longestName = value.name.size();
    if (value.data.size() > info->longestData) info->longestData = value.data.size();
  }
  return kErrorSuccess;
}

long ReadValueAt(KeyHandle key, unsigned long index, char16_t* name, unsigned long* nameLength,
                 unsigned long* type, unsigned char* data, unsigned long* dataSize) {
  const std::u16string* path = OpenKeyPath(key);
  // Runs before the key is looked up, so what the test changes or deletes in it already shows in
  // this call's answer.
  if (path != nullptr && State().beforeValueListed) State().beforeValueListed(*path, index);
  if (Deleted(key)) return kErrorKeyDeleted;
  const test_double::RegistryKey* found = OpenKey(key);
  if (found == nullptr) return kErrorInvalidHandle;
  if (index >= found->values.size()) return kErrorNoMoreItems;
  const test_double::Value& value = found->values[index];
  // Going in, nameLength is the room with the terminating zero; coming out, it is the length
  // without it. A caller that loops must therefore set both sizes again before each call. When the
  // room is short they are left unchanged.
  if (value.name.size() + 1 > *nameLength || value.data.size() > *dataSize) return kErrorMoreData;
  std::memcpy(name, value.name.c_str(), (value.name.size() + 1) * sizeof(char16_t));
  std::memcpy(data, value.data.data(), value.data.size());
  *nameLength = value.name.size();
  *type = value.type;
  *dataSize = value.data.size();
  return kErrorSuccess;
}

void CloseKey(KeyHandle key) {
  Record("CloseKey");
  // A handle does not tell which kind of key it is, so both maps are tried; the number can be in
  // only one.
  OpenKeys().erase(reinterpret_cast<std::intptr_t>(key));
  test_double::ForgetUsersKey(key);
}

}  // namespace os

// The report on users' language lists: keys under HKEY_USERS, subkeys of
// any open key, values by name, accounts, and text in the ANSI code page.
namespace test_double {

namespace {

// Open keys under HKEY_USERS: handle number to path.
std::map<std::intptr_t, std::u16string>& OpenUsersKeys() {
  static std::map<std::intptr_t, std::u16string> open;
  return open;
}

// A key exists when it is set up, or a key below it is; HKEY_USERS always.
bool UsersKeyExists(const std::u16string& path) {
  if (path.empty() || users().keys.count(path) != 0) return true;
  // If any key starts with path and a backslash, the first key not less than that prefix does. For
  // u"S-1", a key u"S-1-5" sorts before the prefix and is passed over, while u"S-1\\A" is found.
  auto below = users().keys.lower_bound(path + u"\\");
  return below != users().keys.end() && below->first.compare(0, path.size() + 1, path + u"\\") == 0;
}

// The names of the subkeys of path under HKEY_USERS, in the order of the map.
std::vector<std::u16string> UsersSubkeysOf(const std::u16string& path) {
  std::vector<std::u16string> names;
  // For HKEY_USERS itself the prefix is empty, so the first name of each key is taken; otherwise
  // the backslash keeps u"S-1" from matching u"S-1-5".
  std::u16string prefix = path.empty() ? path : path + u"\\";
  for (const auto& entry : users().keys) {
    if (entry.first.size() <= prefix.size() || entry.first.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    std::u16string name = entry.first.substr(prefix.size());
    // Under u"S-1", the key u"S-1\\Keyboard Layout\\Preload" gives u"Keyboard Layout".
    name = name.substr(0, name.find(u'\\'));
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// Folds a to z alone, unlike FoldUnit. ReadValueNamed compares value names this way, so other
// letters must match in case.
char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c; }

bool SameAsciiFolded(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

UsersMachine& users() {
  static UsersMachine state;
  return state;
}

const RegistryKey* OpenedUsersKey(os::KeyHandle key) {
  // Stands for a key that is open but exists only as the parent of others, so that null is left to
  // mean a handle not open under HKEY_USERS.
  static const RegistryKey empty;
  auto open = OpenUsersKeys().find(reinterpret_cast<std::intptr_t>(key));
  if (open == OpenUsersKeys().end()) return nullptr;
  auto found = users().keys.find(open->second);
  return found == users().keys.end() ? &empty : &found->second;
}

bool UsersSubkeys(os::KeyHandle key, std::vector<std::u16string>* names) {
  auto open = OpenUsersKeys().find(reinterpret_cast<std::intptr_t>(key));
  if (open == OpenUsersKeys().end()) return false;
  *names = UsersSubkeysOf(open->second);
  return true;
}

void ForgetUsersKey(os::KeyHandle key) {
  if (key == nullptr) OpenUsersKeys().clear();
  // After a null handle this finds nothing, since handle numbers start at 1.
  OpenUsersKeys().erase(reinterpret_cast<std::intptr_t>(key));
}

// Comes to zero once each opened key has been closed; handles of files are not counted.
std::size_t KeysLeftOpen() { return OpenKeys().size() + OpenUsersKeys().size(); }

}  // namespace test_double

namespace os {

long OpenUsersKeyToRead(const char16_t* subkey, KeyHandle* key) {
  Record("OpenUsersKeyToRead(" + test_double::AnsiOf(subkey) + ")");
  *key = nullptr;
  auto found = test_double::users().keys.find(subkey);
  // Checked before existence, because HKEY_USERS itself exists by rule and could not be made to
  // fail otherwise.
  if (found != test_double::users().keys.end() && found->second.openResult != kErrorSuccess) {
    return found->second.openResult;
  }
  if (!test_double::UsersKeyExists(subkey)) return kErrorFileNotFound;
  std::intptr_t handle = test_double::NextHandle();
  test_double::OpenUsersKeys()[handle] = subkey;
  *key = reinterpret_cast<KeyHandle>(handle);
  return kErrorSuccess;
}

long ReadValueNamed(KeyHandle key, const char16_t* name, unsigned long* type, unsigned char* data,
                    unsigned long* dataSize) {
  // Looks only among the keys under HKEY_USERS, so a handle from OpenMachineKeyToRead answers
  // kErrorInvalidHandle.
  const test_double::RegistryKey* found = test_double::OpenedUsersKey(key);
  if (found == nullptr) return kErrorInvalidHandle;
  for (const test_double::Value& value : found->values) {
    if (!test_double::SameAsciiFolded(value.name, name)) continue;
    if (value.data.size() > *dataSize) return kErrorMoreData;
    std::memcpy(data, value.data.data(), value.data.size());
    *type = value.type;
    *dataSize = value.data.size();
    return kErrorSuccess;
  }
  return kErrorFileNotFound;
}

long LookUpAccount(const char16_t* sid, char16_t* name, unsigned long nameSize, char16_t* domain,
                   unsigned long domainSize) {
  Record("LookUpAccount(" + test_double::AnsiOf(sid) + ")");
  auto found = test_double::users().accounts.find(sid);
  if (found == test_double::users().accounts.end()) return kErrorNoneMapped;
  // The pair holds the domain first, the reverse of the order of this function's parameters.
  const std::u16string& foundDomain = found->second.first;
  const std::u16string& foundName = found->second.second;
  // Both sizes are tested before either copy, so a failure leaves both buffers untouched.
  if (foundName.size() + 1 > nameSize || foundDomain.size() + 1 > domainSize)
    return kErrorInsufficientBuffer;
  std::memcpy(name, foundName.c_str(), (foundName.size() + 1) * sizeof(char16_t));
  std::memcpy(domain, foundDomain.c_str(), (foundDomain.size() + 1) * sizeof(char16_t));
  return kErrorSuccess;
}

long FlushFile(FileHandle file) {
  auto open = OpenFiles().find(reinterpret_cast<std::intptr_t>(file));
  // An unknown handle returns before the call is recorded, since the record needs its path.
  if (open == OpenFiles().end()) return kErrorInvalidHandle;
  Record("FlushFile(" + open->second + ")");
  auto failing = State().flushErrors.find(open->second);
  return failing != State().flushErrors.end() ? failing->second : kErrorSuccess;
}

FileHandle OpenFileToFlush(const char* path, long* error) {
  Record(std::string("OpenFileToFlush(") + path + ")");
  auto failing = State().flushOpenErrors.find(path);
  *error = failing != State().flushOpenErrors.end() ? failing->second : kErrorSuccess;
  // A scripted error wins over a missing file; the file is looked up by its exact path and is not
  // created.
  if (*error == kErrorSuccess && State().files.count(path) == 0) *error = kErrorFileNotFound;
  if (*error != kErrorSuccess) return nullptr;
  std::intptr_t handle = test_double::NextHandle();
  // The handle joins those of CreateNewFile, so it can also be cut or written to, and the file
  // keeps its content.
  OpenFiles()[handle] = path;
  return reinterpret_cast<FileHandle>(handle);
}

long CutFile(FileHandle file, unsigned long long length) {
  auto open = OpenFiles().find(reinterpret_cast<std::intptr_t>(file));
  if (open == OpenFiles().end()) return kErrorInvalidHandle;
  Record("CutFile(" + open->second + "," + std::to_string(length) + ")");
  auto failing = State().cutErrors.find(open->second);
  if (failing != State().cutErrors.end()) return failing->second;
  std::string& content = State().files[open->second];
  // Only shortens: cutting 10 bytes to 4 keeps the first 4, and a length of 20 changes nothing.
  if (length < content.size()) content.resize(length);
  return kErrorSuccess;
}

bool DescribeError(long code, char16_t* wide, unsigned size, unsigned* length) {
  auto text = State().errorTexts.find(code);
  // A code without a text and a buffer too small give the same answer, and neither output is
  // touched.
  if (text == State().errorTexts.end() || text->second.size() + 1 > size) return false;
  std::memcpy(wide, text->second.c_str(), (text->second.size() + 1) * sizeof(char16_t));
  *length = static_cast<unsigned>(text->second.size());
  return true;
}

long RenameNew(const char* from, const char* to) {
  Record(std::string("RenameNew(") + from + "," + to + ")");
  auto failing = State().renameErrors.find(from);
  if (failing != State().renameErrors.end()) return failing->second;
  auto source = State().files.find(from);
  if (source == State().files.end()) return kErrorFileNotFound;
  // The source is still in the map here, so renaming a file to its own path answers
  // kErrorAlreadyExists.
  if (State().files.count(to) != 0 || State().folders.count(to) != 0) return kErrorAlreadyExists;
  State().files[to] = source->second;
  // The insertion above leaves source valid, so the old entry can be erased through it; the
  // content is copied first.
  State().files.erase(source);
  return kErrorSuccess;
}

// The pattern is a folder, a backslash and a name's start followed by "*".
long ForEachFolder(const char* pattern, void (*found)(const char* name, void* context),
                   void* context) {
  Record(std::string("ForEachFolder(") + pattern + ")");
  // Answers before found is called at all, so a failed listing gives no partial result.
  if (State().folderListError != os::kErrorSuccess) return State().folderListError;
  std::string text = pattern;
  size_t slash = text.rfind('\\');
  std::string parent = text.substr(0, slash + 1);
  // The 2 takes off the backslash's place and the "*". For "C:\Data\ab*", slash is 7 of 11
  // characters, so parent is "C:\Data\" and start is the 2 characters "ab". "C:\Data\*" leaves
  // start empty, which matches each name.
  std::string start = text.substr(slash + 1, text.size() - slash - 2);
  // Last name first, unless set otherwise: a listing's order is the file
  // system's, not the name's.
  std::vector<std::string> listed(State().folders.begin(), State().folders.end());
  if (!State().foldersInNameOrder) std::reverse(listed.begin(), listed.end());
  // Walks a copy, so found may add or remove folders without disturbing the loop; a folder it adds
  // is not listed in this run.
  for (const std::string& folder : listed) {
    if (folder.compare(0, parent.size(), parent) != 0) continue;
    std::string name = folder.substr(parent.size());
    // Leaves out folders deeper down, as a listing gives only direct children.
    if (name.find('\\') != std::string::npos) continue;
    // A name shorter than start cannot match, and ruling it out here keeps name[i] within bounds
    // below.
    bool matches = name.size() >= start.size();
    for (size_t i = 0; i < start.size() && matches; ++i) {
      matches = std::tolower(static_cast<unsigned char>(name[i])) ==
                std::tolower(static_cast<unsigned char>(start[i]));
    }
    if (State().shortNameMatches.count(folder) != 0) matches = true;
    // name lives for this turn of the loop only, so found must copy what it wants to keep.
    if (matches) found(name.c_str(), context);
  }
  return kErrorSuccess;
}

}  // namespace os

namespace os {

long FindListedName(const char16_t* path, char16_t* name, unsigned* length) {
  const std::string ansi = test_double::AnsiOf(path);
  Record("FindListedName(" + ansi + ")");
  auto failing = State().listErrors.find(ansi);
  if (failing != State().listErrors.end()) return failing->second;
  const std::string found = test_double::FindFile(ansi);
  if (found.empty()) return kErrorFileNotFound;
  // Reached only for a path that is set up: a scripted name replaces the file's own but does not
  // make the file exist.
  auto given = State().listedNames.find(ansi);
  const std::u16string listed = given != State().listedNames.end()
                                    ? given->second
                                    : test_double::WideOf(found.substr(found.rfind('\\') + 1));
  // There is no size parameter; the caller's buffer must have room for kListedNameSize units, the
  // terminating zero among them.
  if (listed.size() + 1 > kListedNameSize) return kErrorMoreData;
  std::memcpy(name, listed.c_str(), (listed.size() + 1) * sizeof(char16_t));
  *length = static_cast<unsigned>(listed.size());
  return kErrorSuccess;
}

bool SameKeyName(const char16_t* a, unsigned aLength, const char16_t* b, unsigned bLength) {
  // Takes lengths, so the names need no terminating zero.
  return test_double::SameFolded(std::u16string(a, aLength), std::u16string(b, bLength));
}

bool WideToAnsi(const char16_t* wide, unsigned length, char* text, unsigned size) {
  const std::u16string units(wide, length);
  const std::string ansi = test_double::AnsiOf(units);
  if (test_double::WideOf(ansi) != units || ansi.size() + 1 > size) return false;
  std::memcpy(text, ansi.c_str(), ansi.size() + 1);
  return true;
}

long OpenSubkeyToRead(KeyHandle parent, const char16_t* name, KeyHandle* key) {
  const std::u16string* path = OpenKeyPath(parent);
  Record("OpenSubkeyToRead(" + test_double::AnsiOf(name) + ")");
  if (path == nullptr) return kErrorInvalidHandle;
  // With subkeyOpensLeft at 2, two calls go on to OpenKeyAt and bring it to 0, and the third and
  // later ones fail. A negative count stays as it is, and a call with an invalid parent uses none
  // up.
  if (State().subkeyOpensLeft == 0) return State().subkeyOpenError;
  if (State().subkeyOpensLeft > 0) --State().subkeyOpensLeft;
  return OpenKeyAt(*path + u"\\" + name, key);
}

long ReadSubkeyNameAt(KeyHandle key, unsigned long index, char16_t* name, unsigned long* length) {
  const std::u16string* path = OpenKeyPath(key);
  std::vector<std::u16string> names;
  if (path != nullptr) {
    if (State().beforeSubkeyListed) State().beforeSubkeyListed(*path, index);
    // Comes after the test's hook, so a key deleted in it is reported by this same call.
    if (Deleted(key)) return kErrorKeyDeleted;
    // The list is built anew for each call, so a subkey added or removed between two calls shifts
    // the indexes after it.
    names = test_double::SubkeysOf(*path);
  } else if (!test_double::UsersSubkeys(key, &names)) {
    return kErrorInvalidHandle;
  }
  if (index >= names.size()) return kErrorNoMoreItems;
  // As with ReadValueAt, length goes in with room for the terminating zero and comes out without
  // it.
  if (names[index].size() + 1 > *length) return kErrorMoreData;
  std::memcpy(name, names[index].c_str(), (names[index].size() + 1) * sizeof(char16_t));
  *length = names[index].size();
  return kErrorSuccess;
}

FileHandle OpenFileToRead(const char* path, long* error) {
  Record(std::string("OpenFileToRead(") + path + ")");
  auto failing = State().readErrors.find(path);
  *error = failing != State().readErrors.end() ? failing->second : kErrorSuccess;
  if (*error == kErrorSuccess && State().files.count(path) == 0) *error = kErrorFileNotFound;
  if (*error != kErrorSuccess) return nullptr;
  *error = kErrorSuccess;
  std::intptr_t handle = test_double::NextHandle();
  // Kept apart from OpenFiles because reading needs an offset; CloseFile looks in both.
  test_double::ReadFiles()[handle] = {path, 0};
  return reinterpret_cast<FileHandle>(handle);
}

long ReadFromFile(FileHandle file, void* bytes, unsigned size, unsigned* count) {
  auto open = test_double::ReadFiles().find(reinterpret_cast<std::intptr_t>(file));
  *count = 0;
  if (open == test_double::ReadFiles().end()) return kErrorInvalidHandle;
  const std::string& content = State().files[open->second.first];
  size_t left = content.size() - open->second.second;
  *count = static_cast<unsigned>(left < size ? left : size);
  std::memcpy(bytes, content.data() + open->second.second, *count);
  open->second.second += *count;
  return kErrorSuccess;
}

}  // namespace os
