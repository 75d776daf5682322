// The services of profile_copies_platform.h on the test double's machine
// (machine.h): wide paths name the machine's files by their code page 1252
// form, a hive file's keys go under HKEY_USERS when it is loaded and go
// again when it is unloaded, and the privileges are one switch.
#include <cstring>
#include <string>
#include <vector>

#include "platform/double/handles.h"
#include "platform/double/machine.h"
#include "platform/profile_copies_platform.h"

namespace os {

using test_double::FaultOf;
using test_double::NameIs;
using test_double::Record;
using test_double::Service;

namespace {

// Emulates the file, process and registry hive services that take wide text. Paths are turned into
// code page 1252 text and looked up with FindFile, and a service with a fault to inject asks
// FaultOf before it changes anything. Hives tie the files to the registry: SetHivePrivileges must
// come first, LoadUsersHive copies a file's keys into usersKeys and notes the file in loadedHives,
// and RemoveFileWide refuses that file until UnloadUsersHive drops the note. Unloading in turn
// needs the keys of that hive to be closed.
test_double::Machine& State() { return test_double::machine(); }

// Whether path is the file of a loaded hive, or one of its logs.
bool InUse(const std::string& path) {
  const std::u16string wide = test_double::WideOf(path);
  for (const auto& loaded : State().loadedHives) {
    const std::u16string file = test_double::WideOf(loaded.second);
    if (NameIs(wide, file)) return true;
    // A log is the hive's path followed by a dot and more, so with NTUSER.DAT loaded,
    // NTUSER.DAT.LOG1 is in use too, but NTUSER.DATA is not.
    if (wide.size() > file.size() && NameIs(wide.substr(0, file.size()), file) &&
        wide[file.size()] == u'.') {
      return true;
    }
  }
  return false;
}

// Whether name is a key under HKEY_USERS, or below it.
bool Below(const std::u16string& path, const std::u16string& name) {
  // The backslash test keeps siblings apart: S-1\Software is below S-1, while S-1_Classes only
  // shares its beginning.
  return NameIs(path, name) ||
         (path.size() > name.size() && NameIs(path.substr(0, name.size()), name) &&
          path[name.size()] == u'\\');
}

}  // namespace

unsigned long GetOwnProcessId() {
  Record("GetOwnProcessId");
  return State().processId;
}

bool ProcessMayBeRunning(unsigned long id) {
  test_double::Call& call = Record("ProcessMayBeRunning", {std::to_string(id)});
  // The process's own id counts as running without being listed in runningProcesses.
  return Answered(call, id == State().processId || State().runningProcesses.count(id) != 0);
}

// %NAME% becomes its value; a name the environment does not hold stays.
long ExpandEnvironment(const char16_t* text, char16_t* expanded, unsigned long size,
                       unsigned long* length) {
  test_double::Call& call = Record("ExpandEnvironment", {test_double::AnsiOf(text)});
  const std::u16string given = text;
  std::u16string result;
  for (size_t at = 0; at < given.size();) {
    // With no closing percent sign end is npos, which also stops the name comparison below. For
    // %SystemDrive%\x the signs are at 0 and 12, the name between them is looked up, and reading
    // goes on at 13.
    size_t end = given[at] == u'%' ? given.find(u'%', at + 1) : std::u16string::npos;
    const std::u16string* value = nullptr;
    for (const auto& entry : State().environment) {
      if (end != std::u16string::npos && NameIs(entry.first, given.substr(at + 1, end - at - 1))) {
        value = &entry.second;
      }
    }
    if (value == nullptr) {
      // Only one character is passed over, so the percent sign that closes an unknown name can
      // still open the next one: %X%SystemDrive% becomes %XC:.
      result += given[at++];
      continue;
    }
    result += *value;
    at = end + 1;
  }
  // Sizes are in characters and include the closing zero, while the length given back leaves it
  // out. On this failure neither the buffer nor the length is written.
  if (result.size() + 1 > size) return Answered(call, kErrorMoreData);
  std::memcpy(expanded, result.c_str(), (result.size() + 1) * sizeof(char16_t));
  *length = result.size();
  return Answered(call, kErrorSuccess);
}

long CopyFileWideNew(const char16_t* from, const char16_t* to) {
  const std::string source = test_double::AnsiOf(from);
  const std::string target = test_double::AnsiOf(to);
  test_double::Call& call = Record("CopyFileWideNew", {source, target});
  // Faults are counted by the source path, so one set on the target does not make the copy fail.
  long failing = FaultOf(Service::kCopyFileWideNew, source);
  if (failing != kErrorSuccess) return Answered(call, failing);
  const std::string found = test_double::FindFile(source);
  if (found.empty() || State().files[found].folder) return Answered(call, kErrorFileNotFound);
  const std::string parent = target.substr(0, target.rfind('\\'));
  const std::string folder = test_double::FindFile(parent);
  // The parent must already be there as a folder; the copy does not create it.
  if (folder.empty() || !State().files[folder].folder) return Answered(call, kErrorPathNotFound);
  if (!test_double::FindFile(target).empty()) return Answered(call, kErrorFileExists);
  test_double::File copy = State().files[found];
  // The short and listed names belong to the source's own entry, and keeping them would let the
  // copy be found under the source's short name. The rest is carried over, hive keys included, so
  // a copied hive file can be loaded.
  copy.shortName.clear();
  copy.listedName.clear();
  State().files[target] = copy;
  return Answered(call, kErrorSuccess);
}

// Lists the names first, so that found may remove the files it is given.
long ForEachFileIn(const char16_t* folder,
                   void (*found)(const char16_t* name, unsigned long length, void* context),
                   void* context) {
  const std::string path = test_double::AnsiOf(folder);
  test_double::Call& call = Record("ForEachFileIn", {path});
  const std::string exact = test_double::FindFile(path);
  if (exact.empty() || !State().files[exact].folder) return Answered(call, kErrorPathNotFound);
  // A link is refused, not followed, so a caller cannot reach the other folder's files through it.
  if (State().files[exact].link) return Answered(call, kErrorStoppedOnSymlink);
  std::vector<std::u16string> names;
  for (const auto& entry : State().files) {
    if (entry.second.folder || !test_double::IsDirectlyIn(entry.first, exact)) continue;
    // The name is taken from the path, not from listedName.
    names.push_back(test_double::WideOf(entry.first.substr(entry.first.rfind('\\') + 1)));
  }
  for (const std::u16string& name : names) found(name.c_str(), name.size(), context);
  return Answered(call, kErrorSuccess);
}

long RemoveFileWide(const char16_t* path) {
  const std::string given = test_double::AnsiOf(path);
  test_double::Call& call = Record("RemoveFileWide", {given});
  long failing = FaultOf(Service::kRemoveFileWide, given);
  if (failing != kErrorSuccess) return Answered(call, failing);
  const std::string found = test_double::FindFile(given);
  if (found.empty()) return Answered(call, kErrorFileNotFound);
  if (State().files[found].folder) return Answered(call, kErrorAccessDenied);
  // The spelling FindFile returned is tested, not the caller's, because loadedHives holds paths in
  // that form. A hive file named by its short name is therefore still recognised.
  if (InUse(found)) return Answered(call, kErrorSharingViolation);
  State().files.erase(found);
  return Answered(call, kErrorSuccess);
}

long RemoveFolderWide(const char16_t* path) {
  const std::string given = test_double::AnsiOf(path);
  test_double::Call& call = Record("RemoveFolderWide", {given});
  long failing = FaultOf(Service::kRemoveFolderWide, given);
  if (failing != kErrorSuccess) return Answered(call, failing);
  const std::string found = test_double::FindFile(given);
  if (found.empty()) return Answered(call, kErrorFileNotFound);
  if (!State().files[found].folder) return Answered(call, kErrorDirectory);
  for (const auto& entry : State().files) {
    // One entry directly inside is enough to refuse, whether a file or a folder, so a caller must
    // empty a tree from the bottom up.
    if (test_double::IsDirectlyIn(entry.first, found)) return Answered(call, kErrorDirNotEmpty);
  }
  State().files.erase(found);
  return Answered(call, kErrorSuccess);
}

long SetHivePrivileges(bool enabled) {
  test_double::Call& call = Record("SetHivePrivileges", {enabled ? "on" : "off"});
  // The entry is "on" or "off", so a test can make the enabling fail and leave the disabling
  // alone. A failure leaves the switch as it was.
  long failing = FaultOf(Service::kSetHivePrivileges, enabled ? "on" : "off");
  if (failing != kErrorSuccess) return Answered(call, failing);
  State().hivePrivileges = enabled;
  return Answered(call, kErrorSuccess);
}

long LoadUsersHive(const char16_t* name, const char16_t* file) {
  const std::string path = test_double::AnsiOf(file);
  test_double::Call& call = Record("LoadUsersHive", {test_double::AnsiOf(name), path});
  // This comes before the fault, so a load tried without the privileges is not counted against it.
  if (!State().hivePrivileges) return Answered(call, kErrorPrivilegeNotHeld);
  long failing = FaultOf(Service::kLoadUsersHive, name);
  if (failing != kErrorSuccess) return Answered(call, failing);
  std::u16string exact;
  if (test_double::FindKey(State().usersKeys, name, &exact)) {
    return Answered(call, kErrorAlreadyExists);
  }
  const std::string found = test_double::FindFile(path);
  if (found.empty() || State().files[found].folder) return Answered(call, kErrorFileNotFound);
  const test_double::File& hive = State().files[found];
  if (!hive.hive) return Answered(call, kErrorBadDb);
  // The root is made explicitly, so that a hive file with no keys still shows up under its name.
  State().usersKeys[name];
  // A key Software\X loaded as S-1 becomes S-1\Software\X. The keys are copies, so changes made
  // under HKEY_USERS do not reach the file's hiveKeys. The inner brackets are needed, since name
  // is a plain pointer and cannot be added to a literal.
  for (const auto& key : hive.hiveKeys) State().usersKeys[name + (u"\\" + key.first)] = key.second;
  State().loadedHives[name] = found;
  return Answered(call, kErrorSuccess);
}

// A hive with a key open does not unload (as RegUnLoadKeyW, access denied).
long UnloadUsersHive(const char16_t* name) {
  test_double::Call& call = Record("UnloadUsersHive", {test_double::AnsiOf(name)});
  if (!State().hivePrivileges) return Answered(call, kErrorPrivilegeNotHeld);
  long failing = FaultOf(Service::kUnloadUsersHive, name);
  if (failing != kErrorSuccess) return Answered(call, failing);
  std::u16string exact;
  if (!test_double::FindKey(State().usersKeys, name, &exact)) {
    return Answered(call, kErrorFileNotFound);
  }
  for (const auto& open : test_double::OpenKeys()) {
    // Comparing the hive's address leaves out keys open under HKEY_LOCAL_MACHINE that happen to
    // have the same path. The whole check runs before the first erase, so a refused unload changes
    // nothing.
    if (open.second.hive == &State().usersKeys && Below(open.second.path, exact)) {
      return Answered(call, kErrorAccessDenied);
    }
  }
  for (auto key = State().usersKeys.begin(); key != State().usersKeys.end();) {
    key = Below(key->first, exact) ? State().usersKeys.erase(key) : std::next(key);
  }
  for (auto loaded = State().loadedHives.begin(); loaded != State().loadedHives.end();) {
    // Dropping the entry releases the file and its logs, which RemoveFileWide can then remove.
    // NameIs is used because the hive may have been loaded under another case of the name.
    loaded = NameIs(loaded->first, exact) ? State().loadedHives.erase(loaded) : std::next(loaded);
  }
  return Answered(call, kErrorSuccess);
}

}  // namespace os
