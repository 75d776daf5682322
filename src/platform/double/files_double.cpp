// The companion's file services on the test double's machine (machine.h):
// what a path names, folders, copies, writes, flushes, renames, listings
// and reads, the local time, the 32-bit system folder and version resources.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backup_platform.h"
#include "platform/double/handles.h"
#include "platform/double/machine.h"

namespace os {

using test_double::FindFile;
using test_double::OpenFiles;
using test_double::Record;

namespace {

// Each service plays its part of the file system on the machine's files map, which is keyed by
// full path. Those that take a path record the call, ask FaultOf whether a planned failure
// applies, resolve the path with FindFile to the spelling the map holds, and only then read or
// change an entry. Handles are plain numbers filed in OpenFiles for writing and flushing or in
// ReadFiles for reading; they lead to a path, so each use goes back to the map for the content.
test_double::Machine& State() { return test_double::machine(); }

using test_double::FaultOf;
using test_double::Service;

// Files the path under a fresh number and hands that number out in the shape of a pointer. Numbers
// start at 1, so a null handle never names an open file.
FileHandle NewHandle(std::map<std::intptr_t, std::string>& open, const std::string& path) {
  std::intptr_t handle = test_double::NextHandle();
  open[handle] = path;
  return reinterpret_cast<FileHandle>(handle);
}

}  // namespace

// The time is copied as the machine holds it: two calls give the same time unless something sets
// it in between.
void GetLocalTimeNow(LocalTime* time) {
  Record("GetLocalTimeNow");
  *time = State().time;
}

int GetPathKind(const char* path) {
  test_double::Call& call = Record("GetPathKind", {std::string(path)});
  long failing = FaultOf(Service::kGetPathKind, path);
  // A planned kErrorInvalidName means the path could not be a name at all; other planned errors
  // leave the kind unknown. Neither is the same as kPathMissing, which is answered only when the
  // lookup itself finds nothing.
  if (failing == kErrorInvalidName) return Answered(call, kPathNoSuchName);
  if (failing != kErrorSuccess) return Answered(call, kPathUnknown);
  const std::string found = FindFile(path);
  if (found.empty()) return Answered(call, kPathMissing);
  // The empty case has to be gone by here, because indexing files with a path it lacks would add
  // an entry.
  return Answered(call, State().files[found].folder ? kPathFolder : kPathFile);
}

long MakePrivateFolder(const char* path) {
  test_double::Call& call = Record("MakePrivateFolder", {std::string(path)});
  long failing = FaultOf(Service::kMakePrivateFolder, path);
  // A planned failure comes before the look at the files, so it is answered even where the folder
  // already exists.
  if (failing != kErrorSuccess) return Answered(call, failing);
  if (!FindFile(path).empty()) return Answered(call, kErrorAlreadyExists);
  // Indexing creates the entry, under the caller's own spelling of the path.
  State().files[path].folder = true;
  return Answered(call, kErrorSuccess);
}

long CopyFileNew(const char* from, const char* to) {
  test_double::Call& call = Record("CopyFileNew", {std::string(from), std::string(to)});
  // Only the source path is matched against planned faults; a fault entered for the target has no
  // effect here.
  long failing = FaultOf(Service::kCopyFileNew, from);
  if (failing != kErrorSuccess) return Answered(call, failing);
  const std::string source = FindFile(from);
  if (source.empty() || State().files[source].folder) return Answered(call, kErrorFileNotFound);
  // The target is looked up by the name rule, so one that differs from an existing name only in
  // case counts as existing and is never overwritten.
  if (!FindFile(to).empty()) return Answered(call, kErrorFileExists);
  // Just the content is carried over; the copy does not take the source's short name, listed name
  // or version texts.
  State().files[to].content = State().files[source].content;
  return Answered(call, kErrorSuccess);
}

FileHandle CreateNewFile(const char* path, long* error) {
  test_double::Call& call = Record("CreateNewFile", {std::string(path)});
  *error = FaultOf(Service::kCreateNewFile, path);
  // The existence check must not replace a planned error, so it runs only while *error is still
  // kErrorSuccess. From here on *error holds the final answer on both ways out.
  if (*error == kErrorSuccess && !FindFile(path).empty()) *error = kErrorFileExists;
  if (*error != kErrorSuccess) return test_double::AnsweredHandle(call, nullptr, *error);
  State().files[path] = test_double::File();
  return test_double::AnsweredHandle(call, NewHandle(OpenFiles(), path), *error);
}

// Writes go to the end of the content, since a handle in OpenFiles keeps no offset. After CutFile
// has shortened a file to 4 bytes, the next write starts at byte 4. These calls are not recorded,
// but they do count towards planned faults.
long WriteToFile(FileHandle file, const void* bytes, unsigned count) {
  auto open = OpenFiles().find(reinterpret_cast<std::intptr_t>(file));
  if (open == OpenFiles().end()) return kErrorInvalidHandle;
  long failing = FaultOf(Service::kWriteToFile, open->second);
  if (failing != kErrorSuccess) return failing;
  State().files[open->second].content.append(static_cast<const char*>(bytes), count);
  return kErrorSuccess;
}

long CloseFile(FileHandle file) {
  test_double::Call& call = Record("CloseFile");
  std::intptr_t handle = reinterpret_cast<std::intptr_t>(file);
  auto open = OpenFiles().find(handle);
  long error = kErrorSuccess;
  auto read = test_double::ReadFiles().find(handle);
  // The path is needed to match a fault, so this lookup has to come before the handle is erased
  // below.
  if (open != OpenFiles().end()) error = FaultOf(Service::kCloseFile, open->second);
  if (read != test_double::ReadFiles().end())
    error = FaultOf(Service::kCloseFile, read->second.first);
  // Both maps draw their numbers from NextHandle, so a handle is in one of them at most and the
  // sum is 1 for an open handle and 0 for an unknown or already closed one. The handle is gone
  // even when a planned error is answered.
  if (OpenFiles().erase(handle) + test_double::ReadFiles().erase(handle) != 1) {
    error = kErrorInvalidHandle;
  }
  return Answered(call, error);
}

long FlushFile(FileHandle file) {
  auto open = OpenFiles().find(reinterpret_cast<std::intptr_t>(file));
  if (open == OpenFiles().end()) return kErrorInvalidHandle;
  // The record shows the path instead of the handle number, which is why an unknown handle returns
  // before anything is recorded.
  test_double::Call& call = Record("FlushFile", {open->second});
  return Answered(call, FaultOf(Service::kFlushFile, open->second));
}

// Opens what already exists and leaves its content alone. There is no check for a folder, so
// folders can be opened to be flushed too, unlike in OpenFileToRead.
FileHandle OpenFileToFlush(const char* path, long* error) {
  test_double::Call& call = Record("OpenFileToFlush", {std::string(path)});
  *error = FaultOf(Service::kOpenFileToFlush, path);
  const std::string found = FindFile(path);
  if (*error == kErrorSuccess && found.empty()) *error = kErrorFileNotFound;
  if (*error != kErrorSuccess) return test_double::AnsweredHandle(call, nullptr, *error);
  // The handle keeps the spelling found in the map, because later uses index files with it
  // directly.
  return test_double::AnsweredHandle(call, NewHandle(OpenFiles(), found), *error);
}

long CutFile(FileHandle file, unsigned long long length) {
  auto open = OpenFiles().find(reinterpret_cast<std::intptr_t>(file));
  if (open == OpenFiles().end()) return kErrorInvalidHandle;
  test_double::Call& call = Record("CutFile", {open->second, std::to_string(length)});
  long failing = FaultOf(Service::kCutFile, open->second);
  if (failing != kErrorSuccess) return Answered(call, failing);
  std::string& content = State().files[open->second].content;
  // Cutting only ever shortens: of 10 bytes, a length of 4 leaves 4, while a length of 20 leaves
  // all 10 and still succeeds.
  if (length < content.size()) content.resize(length);
  return Answered(call, kErrorSuccess);
}

long RenameNew(const char* from, const char* to) {
  test_double::Call& call = Record("RenameNew", {std::string(from), std::string(to)});
  long failing = FaultOf(Service::kRenameNew, from);
  if (failing != kErrorSuccess) return Answered(call, failing);
  const std::string source = FindFile(from);
  if (source.empty()) return Answered(call, kErrorFileNotFound);
  // A new name that differs from the old one only in case finds the source itself here and is
  // answered as already existing.
  if (!FindFile(to).empty()) return Answered(call, kErrorAlreadyExists);
  // The entry is copied out before the erase destroys it, and then goes in whole under the new
  // path, with its folder mark and other fields.
  test_double::File moved = State().files[source];
  State().files.erase(source);
  State().files[to] = moved;
  return Answered(call, kErrorSuccess);
}

// The pattern is a folder, a backslash and a name's start followed by "*".
long ForEachFolder(const char* pattern, void (*found)(const char* name, void* context),
                   void* context) {
  test_double::Call& call = Record("ForEachFolder", {std::string(pattern)});
  long failing = FaultOf(Service::kForEachFolder, pattern);
  if (failing != kErrorSuccess) return Answered(call, failing);
  const std::string text = pattern;
  const size_t slash = text.rfind('\\');
  const std::string parent = text.substr(0, slash);
  // The length leaves out the backslash and the final "*". For "C:\Data\Ab*" the backslash is at 7
  // and the size is 11, so 11 - 7 - 2 = 2 units give "Ab". For "C:\Data\*" the start is empty and
  // fits every name.
  const std::u16string start = test_double::WideOf(text.substr(slash + 1, text.size() - slash - 2));
  // Last name first, unless set otherwise: a listing's order is the file
  // system's, not the name's.
  std::vector<std::string> listed;
  for (const auto& entry : State().files) {
    if (entry.second.folder) listed.push_back(entry.first);
  }
  if (!State().foldersInNameOrder) std::reverse(listed.begin(), listed.end());
  for (const std::string& folder : listed) {
    // Just the folders one level below the parent are listed; deeper ones are passed over.
    if (!test_double::IsDirectlyIn(folder, parent)) continue;
    const std::string name = folder.substr(folder.rfind('\\') + 1);
    const std::u16string wide = test_double::WideOf(name);
    bool matches =
        wide.size() >= start.size() && test_double::NameIs(wide.substr(0, start.size()), start);
    // A folder marked matchesEveryPattern is reported whatever the start, but still only from its
    // own parent. The name lives in a local string, so found must copy it if it is to outlast the
    // call.
    if (matches || State().files[folder].matchesEveryPattern) found(name.c_str(), context);
  }
  // Finding no folder is a success too; the caller learns of it by found never being called.
  return Answered(call, kErrorSuccess);
}

// Answers how the folder listing spells the last name, however the caller spelled it: asked for
// "C:\data\AB", it gives "Ab" if the map holds "C:\Data\Ab". On failure name and *length are left
// untouched.
long FindListedName(const char16_t* path, char16_t* name, unsigned* length) {
  const std::string ansi = test_double::AnsiOf(path);
  test_double::Call& call = Record("FindListedName", {ansi});
  long failing = FaultOf(Service::kFindListedName, ansi);
  if (failing != kErrorSuccess) return Answered(call, failing);
  const std::string found = FindFile(ansi);
  if (found.empty()) return Answered(call, kErrorFileNotFound);
  // A listedName set on the entry wins over the map's own spelling. It is kept wide, so it can
  // hold characters that the path's code page cannot.
  const std::u16string& given = State().files[found].listedName;
  const std::u16string listed =
      !given.empty() ? given : test_double::WideOf(found.substr(found.rfind('\\') + 1));
  // The terminator needs a unit of its own, so a name of kListedNameSize - 1 units is the longest
  // that fits. The length given back leaves the terminator out.
  if (listed.size() + 1 > kListedNameSize) return Answered(call, kErrorMoreData);
  std::memcpy(name, listed.c_str(), (listed.size() + 1) * sizeof(char16_t));
  *length = static_cast<unsigned>(listed.size());
  return Answered(call, kErrorSuccess);
}

FileHandle OpenFileToRead(const char* path, long* error) {
  test_double::Call& call = Record("OpenFileToRead", {std::string(path)});
  *error = FaultOf(Service::kOpenFileToRead, path);
  const std::string found = FindFile(path);
  // A folder is answered like a missing file, since it has no content to read.
  if (*error == kErrorSuccess && (found.empty() || State().files[found].folder)) {
    *error = kErrorFileNotFound;
  }
  if (*error != kErrorSuccess) return test_double::AnsweredHandle(call, nullptr, *error);
  std::intptr_t handle = test_double::NextHandle();
  // Reading starts at offset 0, and each handle has its own offset, so two handles on one file do
  // not disturb each other.
  test_double::ReadFiles()[handle] = {found, 0};
  return test_double::AnsweredHandle(call, reinterpret_cast<FileHandle>(handle), *error);
}

long ReadFromFile(FileHandle file, void* bytes, unsigned size, unsigned* count) {
  auto open = test_double::ReadFiles().find(reinterpret_cast<std::intptr_t>(file));
  *count = 0;
  if (open == test_double::ReadFiles().end()) return kErrorInvalidHandle;
  const std::string& content = State().files[open->second.first].content;
  // With 10 bytes of content and a size of 4, successive reads give 4, 4, 2 and then 0 bytes. A
  // count of 0 with kErrorSuccess is how the caller sees the end.
  size_t left = content.size() - open->second.second;
  *count = static_cast<unsigned>(left < size ? left : size);
  std::memcpy(bytes, content.data() + open->second.second, *count);
  open->second.second += *count;
  return kErrorSuccess;
}

long GetWow64DirectoryPath(char16_t* path, unsigned size, unsigned* length) {
  test_double::Call& call = Record("GetWow64DirectoryPath", {std::to_string(size)});
  long failing = FaultOf(Service::kGetWow64DirectoryPath, "");
  if (failing != kErrorSuccess) return Answered(call, failing);
  const std::u16string directory = test_double::WideOf(State().wow64Directory);
  // An empty directory setting plays a system that has no such folder, and that is a different
  // answer from a buffer that is too small.
  if (directory.empty()) return Answered(call, kErrorCallNotImplemented);
  // size counts units including the terminator. The needed size is not reported, so *length means
  // something only after success.
  if (directory.size() + 1 > size) return Answered(call, kErrorInsufficientBuffer);
  std::memcpy(path, directory.c_str(), (directory.size() + 1) * sizeof(char16_t));
  *length = static_cast<unsigned>(directory.size());
  return Answered(call, kErrorSuccess);
}

// The errors narrow down in order: no such file, a file without a version resource, a resource
// without this name, and last a text too long for the buffer. Callers can tell these apart, so the
// order of the checks matters.
long ReadVersionText(const char16_t* path, const char16_t* name, char16_t* text, unsigned size,
                     unsigned* length) {
  const std::string ansi = test_double::AnsiOf(path);
  test_double::Call& call = Record("ReadVersionText", {ansi, test_double::AnsiOf(name)});
  long failing = FaultOf(Service::kReadVersionText, ansi);
  if (failing != kErrorSuccess) return Answered(call, failing);
  const std::string found = FindFile(ansi);
  if (found.empty() || State().files[found].folder) return Answered(call, kErrorFileNotFound);
  const test_double::File& file = State().files[found];
  if (!file.versionResource) return Answered(call, kErrorResourceTypeNotFound);
  auto value = file.versionTexts.find(name);
  if (value == file.versionTexts.end()) return Answered(call, kErrorResourceNameNotFound);
  if (value->second.size() + 1 > size) return Answered(call, kErrorMoreData);
  std::memcpy(text, value->second.c_str(), (value->second.size() + 1) * sizeof(char16_t));
  *length = static_cast<unsigned>(value->second.size());
  return Answered(call, kErrorSuccess);
}

}  // namespace os
