/*
 * Answers the os services from memory: files, folders, registry keys and accounts are looked up in
 * the state that a test sets up, and scripted errors are returned where that state names them.
 * Opening a file or key gives a number that a map ties to its path, and later calls go from the
 * number to the path and from there to the contents. Machine keys and keys under HKEY_USERS have
 * separate maps of open handles. Many calls are also recorded in order in machine().calls.
 * ResetBackup has to run between tests, since all this state is static.
 */
#include "platform/double/backup_double.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "platform/double/platform_double.h"
#include "platform/platform.h"

namespace fake {

namespace {

// Units for the bytes 0x80 to 0x9F, indexed by the byte minus 0x80. No unit occurs twice, so
// AnsiOf can search the table to undo WideOf.
const char16_t kHighHalf[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

BackupMachine& State() {
  static BackupMachine state;
  return state;
}

void Record(const std::string& call) { machine().calls.push_back(call); }

// Open files: handle number to path.
std::map<std::intptr_t, std::string>& OpenFiles() {
  static std::map<std::intptr_t, std::string> open;
  return open;
}

// Open keys: handle number to path.
std::map<std::intptr_t, std::u16string>& OpenKeys() {
  static std::map<std::intptr_t, std::u16string> open;
  return open;
}

// Counts from 1, so no handle is null. Files and both kinds of keys share the counter, so a number
// is never in two of the maps, and a handle from before a reset is not found after it.
std::intptr_t NextHandle() {
  static std::intptr_t next = 0;
  return ++next;
}

}  // namespace

BackupMachine& backup() { return State(); }

void ResetBackup() {
  State() = BackupMachine();
  OpenFiles().clear();
  OpenKeys().clear();
  users() = UsersMachine();
  // Null drops every open key under HKEY_USERS. The record of calls in machine() is left as it is.
  ForgetUsersKey(nullptr);
}

std::u16string WideOf(const std::string& ansi) {
  std::u16string wide;
  // The loop variable is unsigned so that bytes from 0x80 up compare as such: 0x80 gives 0x20AC
  // from the table, while 0xE9 stays 0x00E9.
  for (unsigned char c : ansi) wide += c >= 0x80 && c < 0xA0 ? kHighHalf[c - 0x80] : char16_t(c);
  return wide;
}

std::string AnsiOf(const std::u16string& wide) {
  std::string ansi;
  for (char16_t c : wide) {
    // Stays "?" for a unit that has no byte, such as 0x0416. WideToAnsi relies on this to notice a
    // loss.
    char byte = '?';
    // Units 0x80 to 0x9F are left to the table: 0x0081 is found there at index 1 and gives byte
    // 0x81, but 0x0080 is not in it and gives "?".
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) byte = static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
      if (kHighHalf[i] == c) byte = static_cast<char>(0x80 + i);
    }
    ansi += byte;
  }
  return ansi;
}

}  // namespace fake

namespace os {

using fake::OpenFiles;
using fake::OpenKeys;
using fake::Record;
using fake::State;

void GetLocalTimeNow(LocalTime* time) {
  Record("GetLocalTimeNow");
  *time = State().time;
}

int GetPathKind(const char* path) {
  Record(std::string("GetPathKind(") + path + ")");
  // The scripted answers come first, so they hold even for a path that is also set up as a file or
  // folder.
  if (State().unknownPaths.count(path) != 0) return kPathUnknown;
  if (State().invalidNames.count(path) != 0) return kPathNoSuchName;
  if (State().folders.count(path) != 0) return kPathFolder;
  return State().files.count(path) != 0 ? kPathFile : kPathMissing;
}

long MakePrivateFolder(const char* path) {
  Record(std::string("MakePrivateFolder(") + path + ")");
  // createErrors serves both folders and new files. Here the scripted error wins over a taken
  // name; in CreateNewFile the taken name wins.
  auto failing = State().createErrors.find(path);
  if (failing != State().createErrors.end()) return failing->second;
  if (State().folders.count(path) != 0 || State().files.count(path) != 0) {
    return kErrorAlreadyExists;
  }
  State().folders.insert(path);
  return 0;
}

long CopyFileNew(const char* from, const char* to) {
  Record(std::string("CopyFileNew(") + from + "," + to + ")");
  // Scripted by the source path, and returned before checking that the source exists or that the
  // target is free.
  auto failing = State().copyErrors.find(from);
  if (failing != State().copyErrors.end()) return failing->second;
  auto source = State().files.find(from);
  if (source == State().files.end()) return kErrorFileNotFound;
  if (State().files.count(to) != 0 || State().folders.count(to) != 0) return kErrorFileExists;
  State().files[to] = source->second;
  return 0;
}

FileHandle CreateNewFile(const char* path, long* error) {
  Record(std::string("CreateNewFile(") + path + ")");
  auto failing = State().createErrors.find(path);
  *error = 0;
  if (failing != State().createErrors.end()) *error = failing->second;
  // Replaces a scripted error when the name is taken, so the caller sees kErrorFileExists.
  if (State().files.count(path) != 0 || State().folders.count(path) != 0) {
    *error = kErrorFileExists;
  }
  if (*error != 0) return nullptr;
  // The file exists, empty, from here on, even if nothing is written to it or it is never closed.
  State().files[path] = "";
  std::intptr_t handle = fake::NextHandle();
  OpenFiles()[handle] = path;
  return reinterpret_cast<FileHandle>(handle);
}

long WriteToFile(FileHandle file, const void* bytes, unsigned count) {
  auto open = OpenFiles().find(reinterpret_cast<std::intptr_t>(file));
  if (open == OpenFiles().end()) return 6;                // ERROR_INVALID_HANDLE
  // Nothing of a failing write is kept, and what earlier writes appended stays.
  if (open->second == State().failingWrites) return 112;  // ERROR_DISK_FULL
  State().files[open->second].append(static_cast<const char*>(bytes), count);
  return 0;
}

long CloseFile(FileHandle file) {
  Record("CloseFile");
  // Only the handle goes; the contents stay in files. Closing the same handle twice gives 6 the
  // second time.
  return OpenFiles().erase(reinterpret_cast<std::intptr_t>(file)) == 1 ? 0 : 6;
}

bool AnsiToWide(const char* text, char16_t* wide, unsigned size, unsigned* length) {
  std::u16string converted = fake::WideOf(text);
  // size includes the terminator: a text of 3 characters needs 4 units. On failure neither wide
  // nor *length is touched.
  if (converted.size() + 1 > size) return false;
  std::memcpy(wide, converted.c_str(), (converted.size() + 1) * sizeof(char16_t));
  *length = static_cast<unsigned>(converted.size());
  return true;
}

long OpenMachineKeyToRead(const char16_t* subkey, KeyHandle* key) {
  Record("OpenMachineKeyToRead(" + fake::AnsiOf(subkey) + ")");
  *key = nullptr;
  auto found = State().keys.find(subkey);
  if (found == State().keys.end()) return kErrorFileNotFound;
  // Lets a key be present and still refuse to open, which differs from a key that is not there.
  if (found->second.openResult != 0) return found->second.openResult;
  std::intptr_t handle = fake::NextHandle();
  OpenKeys()[handle] = subkey;
  *key = reinterpret_cast<KeyHandle>(handle);
  return 0;
}

namespace {
const fake::RegistryKey* OpenKey(KeyHandle key) {
  auto open = OpenKeys().find(reinterpret_cast<std::intptr_t>(key));
  // A handle that is not a machine key may be one under HKEY_USERS, so QueryKeyInfo and
  // ReadValueAt work on both kinds. Null means that it is in neither map, or that its machine key
  // is no longer set up.
  if (open == OpenKeys().end()) return fake::OpenedUsersKey(key);
  auto found = State().keys.find(open->second);
  return found == State().keys.end() ? nullptr : &found->second;
}
}  // namespace

long QueryKeyInfo(KeyHandle key, KeyInfo* info) {
  const fake::RegistryKey* found = OpenKey(key);
  if (found == nullptr) return 6;
  *info = KeyInfo{found->subkeys, static_cast<unsigned long>(found->values.size()), 0, 0};
  // The two maxima are independent: values "ab" with 6 bytes and "abcd" with 2 give longestName 4
  // and longestData 6. The name's length leaves out the terminator, so a buffer needs one unit
  // more.
  for (const auto& value : found->values) {
    if (value.name.size() > info->longestName) info->longestName = value.name.size();
    if (value.data.size() > info->longestData) info->longestData = value.data.size();
  }
  return 0;
}

long ReadValueAt(KeyHandle key, unsigned long index, char16_t* name, unsigned long* nameLength,
                 unsigned long* type, unsigned char* data, unsigned long* dataSize) {
  const fake::RegistryKey* found = OpenKey(key);
  if (found == nullptr) return 6;
  if (index >= found->values.size()) return kErrorNoMoreItems;
  const fake::Value& value = found->values[index];
  // Both sizes are checked before anything is copied. A name of 4 units needs *nameLength of at
  // least 5 and sets it to 4, so the caller must restore both sizes before the next call.
  if (value.name.size() + 1 > *nameLength || value.data.size() > *dataSize) return kErrorMoreData;
  std::memcpy(name, value.name.c_str(), (value.name.size() + 1) * sizeof(char16_t));
  std::memcpy(data, value.data.data(), value.data.size());
  *nameLength = value.name.size();
  *type = value.type;
  *dataSize = value.data.size();
  return 0;
}

void CloseKey(KeyHandle key) {
  Record("CloseKey");
  // The handle is in one map at most, and erasing it from the other does nothing.
  OpenKeys().erase(reinterpret_cast<std::intptr_t>(key));
  fake::ForgetUsersKey(key);
}

}  // namespace os

// The report on users' language lists: keys under HKEY_USERS, subkeys of
// any open key, values by name, accounts, and text in the ANSI code page.
namespace fake {

namespace {

// Open keys under HKEY_USERS: handle number to path.
std::map<std::intptr_t, std::u16string>& OpenUsersKeys() {
  static std::map<std::intptr_t, std::u16string> open;
  return open;
}

// A key exists when it is set up, or a key below it is; HKEY_USERS always.
bool UsersKeyExists(const std::u16string& path) {
  if (path.empty() || users().keys.count(path) != 0) return true;
  // The keys are sorted, so the first one not before the path and its backslash is below the path
  // if any is. The backslash keeps "S-1-52" from counting as below "S-1-5".
  auto below = users().keys.lower_bound(path + u"\\");
  return below != users().keys.end() && below->first.compare(0, path.size() + 1, path + u"\\") == 0;
}

// The names of the subkeys of path in keys, in the order of the map.
template <typename Keys>
std::vector<std::u16string> SubkeysOf(const Keys& keys, const std::u16string& path) {
  std::vector<std::u16string> names;
  std::u16string prefix = path.empty() ? path : path + u"\\";
  for (const auto& entry : keys) {
    // Skips the key itself and whatever lies outside it; an empty path has an empty prefix and
    // takes in all keys.
    if (entry.first.size() <= prefix.size() || entry.first.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    std::u16string name = entry.first.substr(prefix.size());
    // Keeps the first part only: for path "A", the key "A\B\C" gives "B", even if "A\B" is not set
    // up itself.
    name = name.substr(0, name.find(u'\\'));
    // The whole list is searched because equal names need not be neighbours: "A\B-C" sorts between
    // "A\B" and "A\B\D".
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

// Folds ASCII letters only, so accented letters that differ in case count as different.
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
  static const RegistryKey empty;
  auto open = OpenUsersKeys().find(reinterpret_cast<std::intptr_t>(key));
  if (open == OpenUsersKeys().end()) return nullptr;
  auto found = users().keys.find(open->second);
  // A key that exists only through keys below it reads as one without values. Null is kept for
  // handles that are not open; the empty key is static so that the pointer stays valid.
  return found == users().keys.end() ? &empty : &found->second;
}

void ForgetUsersKey(os::KeyHandle key) {
  if (key == nullptr) OpenUsersKeys().clear();
  OpenUsersKeys().erase(reinterpret_cast<std::intptr_t>(key));
}

// Counts machine keys and keys under HKEY_USERS, but not open files.
std::size_t KeysLeftOpen() { return OpenKeys().size() + OpenUsersKeys().size(); }

}  // namespace fake

namespace os {

long OpenUsersKeyToRead(const char16_t* subkey, KeyHandle* key) {
  Record("OpenUsersKeyToRead(" + fake::AnsiOf(subkey) + ")");
  *key = nullptr;
  auto found = fake::users().keys.find(subkey);
  // A scripted failure is returned before the test for existence, which an empty subkey always
  // passes.
  if (found != fake::users().keys.end() && found->second.openResult != 0) {
    return found->second.openResult;
  }
  if (!fake::UsersKeyExists(subkey)) return kErrorFileNotFound;
  std::intptr_t handle = fake::NextHandle();
  fake::OpenUsersKeys()[handle] = subkey;
  *key = reinterpret_cast<KeyHandle>(handle);
  return 0;
}

long ReadSubkeyNameAt(KeyHandle key, unsigned long index, char16_t* name,
                      unsigned long* nameLength) {
  std::intptr_t number = reinterpret_cast<std::intptr_t>(key);
  std::vector<std::u16string> names;
  // The names are worked out anew from the paths at each call, so an index is steady only while
  // the set of keys does not change. They do not depend on the subkeys count that QueryKeyInfo
  // reports.
  if (fake::OpenUsersKeys().count(number) != 0) {
    names = fake::SubkeysOf(fake::users().keys, fake::OpenUsersKeys()[number]);
  } else if (OpenKeys().count(number) != 0) {
    names = fake::SubkeysOf(State().keys, OpenKeys()[number]);
  } else {
    return 6;  // ERROR_INVALID_HANDLE
  }
  if (index >= names.size()) return kErrorNoMoreItems;
  if (names[index].size() + 1 > *nameLength) return kErrorMoreData;
  std::memcpy(name, names[index].c_str(), (names[index].size() + 1) * sizeof(char16_t));
  *nameLength = names[index].size();
  return 0;
}

long ReadValueNamed(KeyHandle key, const char16_t* name, unsigned long* type, unsigned char* data,
                    unsigned long* dataSize) {
  // Looks only among keys under HKEY_USERS: a handle to a machine key gives 6 here, unlike in
  // ReadValueAt.
  const fake::RegistryKey* found = fake::OpenedUsersKey(key);
  if (found == nullptr) return 6;
  for (const fake::Value& value : found->values) {
    if (!fake::SameAsciiFolded(value.name, name)) continue;
    if (value.data.size() > *dataSize) return kErrorMoreData;
    std::memcpy(data, value.data.data(), value.data.size());
    *type = value.type;
    *dataSize = value.data.size();
    return 0;
  }
  return kErrorFileNotFound;
}

long LookUpAccount(const char16_t* sid, char16_t* name, unsigned long nameSize, char16_t* domain,
                   unsigned long domainSize) {
  Record("LookUpAccount(" + fake::AnsiOf(sid) + ")");
  auto found = fake::users().accounts.find(sid);
  if (found == fake::users().accounts.end()) return kErrorNoneMapped;
  // The stored pair has the domain first and the name second, the reverse of the order of the
  // parameters.
  const std::u16string& foundDomain = found->second.first;
  const std::u16string& foundName = found->second.second;
  // Checked for both texts before either is copied, so a failure leaves both buffers as they were.
  if (foundName.size() + 1 > nameSize || foundDomain.size() + 1 > domainSize) return 122;
  std::memcpy(name, foundName.c_str(), (foundName.size() + 1) * sizeof(char16_t));
  std::memcpy(domain, foundDomain.c_str(), (foundDomain.size() + 1) * sizeof(char16_t));
  return 0;
}

bool WideToAnsi(const char16_t* wide, unsigned length, char* text, unsigned size) {
  std::u16string units(wide, length);
  std::string ansi = fake::AnsiOf(units);
  // Converting back shows any loss: 0x0416 becomes "?", which returns as 0x003F and does not
  // match. A "?" that was in the text passes.
  if (fake::WideOf(ansi) != units || ansi.size() + 1 > size) return false;
  std::memcpy(text, ansi.c_str(), ansi.size() + 1);
  return true;
}

long FlushFile(FileHandle file) {
  auto open = OpenFiles().find(reinterpret_cast<std::intptr_t>(file));
  if (open == OpenFiles().end()) return 6;
  // Recorded only once the handle is found, because the record needs its path.
  Record("FlushFile(" + open->second + ")");
  auto failing = State().flushErrors.find(open->second);
  return failing != State().flushErrors.end() ? failing->second : 0;
}

long RenameNew(const char* from, const char* to) {
  Record(std::string("RenameNew(") + from + "," + to + ")");
  // Scripted by the old path. When this or a later check fails, both names stay as they were.
  auto failing = State().renameErrors.find(from);
  if (failing != State().renameErrors.end()) return failing->second;
  auto source = State().files.find(from);
  if (source == State().files.end()) return kErrorFileNotFound;
  if (State().files.count(to) != 0 || State().folders.count(to) != 0) return kErrorAlreadyExists;
  State().files[to] = source->second;
  State().files.erase(source);
  return 0;
}

// The pattern is a folder, a backslash and a name's start followed by "*".
long ForEachFolder(const char* pattern, void (*found)(const char* name, void* context),
                   void* context) {
  Record(std::string("ForEachFolder(") + pattern + ")");
  if (State().folderListError != 0) return State().folderListError;
  std::string text = pattern;
  size_t slash = text.rfind('\\');
  std::string parent = text.substr(0, slash + 1);
  // For the pattern "C:\B\run*" the length is 9 and the last backslash is at 4, so 3 characters,
  // "run", are taken and the star is dropped.
  std::string start = text.substr(slash + 1, text.size() - slash - 2);
  // Last name first: a listing's order is the file system's, not the name's.
  for (auto at = State().folders.rbegin(); at != State().folders.rend(); ++at) {
    const std::string& folder = *at;
    if (folder.compare(0, parent.size(), parent) != 0) continue;
    std::string name = folder.substr(parent.size());
    // A further backslash means a folder deeper down, and only direct children are listed.
    if (name.find('\\') != std::string::npos) continue;
    bool matches = name.size() >= start.size();
    for (size_t i = 0; i < start.size() && matches; ++i) {
      matches = std::tolower(static_cast<unsigned char>(name[i])) ==
                std::tolower(static_cast<unsigned char>(start[i]));
    }
    // Windows also matches a pattern against short 8.3 names, so found can get a name that does
    // not begin with start and must check it itself.
    if (State().shortNameMatches.count(folder) != 0) matches = true;
    if (matches) found(name.c_str(), context);
  }
  return 0;
}

}  // namespace os
