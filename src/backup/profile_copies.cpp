// The copies of profiles (backup/profile_copies.h). Everything the
// companion removes passes RemoveInCopies, which removes only a folder of
// copies beside the program, or a copy's file directly in one, of this run
// (once it has made it) or of a run that has ended.
#include "backup/profile_copies.h"

#include <cstdio>
#include <cstring>

#include "backup/shown_text.h"
#include "platform/backup_platform.h"
#include "platform/profile_copies_platform.h"
#include "setup_file/setup_file.h"

namespace {

const char FOLDER_PREFIX[] = "sorvalin-profiles-";
// Each copy of a profile's NTUSER.DAT is NTUSER-<n>.DAT in the folder.
const char COPY_FILE_PREFIX[] = "NTUSER-";
const char COPY_FILE_SUFFIX[] = ".DAT";
const char HIVE_PREFIX[] = "sorvalin-";
const char16_t PROFILE_FILE[] = u"\\NTUSER.DAT";
const char16_t* const LOG_SUFFIXES[] = {u".LOG1", u".LOG2"};
constexpr int MAX_ENDED_RUNS = 64;
constexpr int MAX_LEFTOVER_HIVES = 64;
constexpr unsigned NAME_SIZE = 512;  // a subkey's name under HKEY_USERS
constexpr unsigned LINE_SIZE = 2 * ERROR_SHOWN_SIZE + 256;

// This run's copies.
struct RunCopies {
  char16_t program[COPY_PATH_SIZE];  // the program's folder, with its backslash
  unsigned long programLength;
  unsigned long ownId;
  char folderName[COPY_HIVE_NAME_SIZE];
  char16_t folder[COPY_PATH_SIZE];
  bool tried;  // whether the folder was made or tried
  bool made;   // this run made it
  long makeError;
  unsigned loads;
  unsigned long endedRuns[MAX_ENDED_RUNS];  // ids whose leftovers may go
  int endedCount;
};
RunCopies Run;

// The wide form of ASCII text into wide (size units): false when it does
// not fit.
bool WidenAscii(const char* text, char16_t* wide, unsigned long size) {
  unsigned long length = std::strlen(text);
  if (length >= size) return false;
  for (unsigned long i = 0; i <= length; ++i) wide[i] = static_cast<unsigned char>(text[i]);
  return true;
}

// text (length units) added to the end of path (COPY_PATH_SIZE units):
// false, with path as it was, when it does not fit.
bool Append(char16_t* path, const char16_t* text, unsigned long length) {
  unsigned long at = WideLength(path, COPY_PATH_SIZE);
  if (at + length >= COPY_PATH_SIZE) return false;
  std::memcpy(path + at, text, length * sizeof(char16_t));
  path[at + length] = u'\0';
  return true;
}

bool AppendAscii(char16_t* path, const char* text) {
  unsigned long at = WideLength(path, COPY_PATH_SIZE);
  return WidenAscii(text, path + at, COPY_PATH_SIZE - at);
}

// The program's folder, then name, into path (COPY_PATH_SIZE units).
bool InProgramFolder(char16_t* path, const char* name) {
  path[0] = u'\0';
  return Append(path, Run.program, Run.programLength) && AppendAscii(path, name);
}

// Whether text (length units) holds part at *at, ASCII case folded; *at
// moves past it when it does.
bool TakeAscii(const char16_t* text, unsigned long length, unsigned long* at, const char* part) {
  unsigned long next = *at;
  for (; *part != '\0'; ++part, ++next) {
    if (next >= length || FoldAscii(text[next]) != FoldAscii(static_cast<unsigned char>(*part))) {
      return false;
    }
  }
  *at = next;
  return true;
}

// Whether text (length units) is prefix followed by a process id alone, or
// by an id, a hyphen and a count (withCount); the id in *id.
bool ReadNameForm(const char16_t* text, unsigned long length, const char* prefix, bool withCount,
                  unsigned long* id) {
  unsigned long at = 0;
  if (!TakeAscii(text, length, &at, prefix)) return false;
  unsigned long long number = 0;
  unsigned long digits = 0;
  for (; at < length && text[at] >= u'0' && text[at] <= u'9'; ++at, ++digits) {
    number = number * 10 + (text[at] - u'0');
    if (digits >= 10 || number > 0xFFFFFFFFull) return false;
  }
  *id = static_cast<unsigned long>(number);
  if (digits == 0) return false;
  if (!withCount) return at == length;
  if (at >= length || text[at] != u'-') return false;
  unsigned long count = 0;
  for (++at; at < length && text[at] >= u'0' && text[at] <= u'9' && count < 10; ++at) ++count;
  return count > 0 && at == length;
}

bool IsEndedRun(unsigned long id) {
  for (int i = 0; i < Run.endedCount; ++i) {
    if (Run.endedRuns[i] == id) return true;
  }
  return false;
}

// Whether the run of that id has ended: another process's that no longer
// runs, or this process's id on a leftover found before this run made
// anything (an earlier process had the id). A process that may run keeps
// what it made.
bool RunHasEnded(unsigned long id) {
  if (id != Run.ownId && os::ProcessMayBeRunning(id)) return false;
  if (!IsEndedRun(id) && Run.endedCount < MAX_ENDED_RUNS) Run.endedRuns[Run.endedCount++] = id;
  return IsEndedRun(id);
}

// Removes the file (or the folder) at path when MayRemove allows it; a
// result code (access denied when it does not).
long RemoveInCopies(const char16_t* path, bool folder) {
  if (!MayRemove(path)) return os::kErrorAccessDenied;
  return folder ? os::RemoveFolderWide(path) : os::RemoveFileWide(path);
}

struct Emptying {
  const char16_t* folder;
  long error;  // the first failure
};

void RemoveListed(const char16_t* name, unsigned long length, void* context) {
  Emptying* emptying = static_cast<Emptying*>(context);
  char16_t path[COPY_PATH_SIZE] = u"";
  long error = os::kErrorFilenameExcedRange;
  if (Append(path, emptying->folder, WideLength(emptying->folder, COPY_PATH_SIZE)) &&
      Append(path, u"\\", 1) && Append(path, name, length)) {
    error = RemoveInCopies(path, false);
  }
  if (emptying->error == os::kErrorSuccess) emptying->error = error;
}

// Removes every file in a folder of copies, then the folder itself when
// whole is set: the first failure's result code. A folder that cannot be
// listed (a link to another, say) is left as it is.
long RemoveCopies(const char16_t* folder, bool whole) {
  Emptying emptying = {folder, os::kErrorSuccess};
  long error = os::ForEachFileIn(folder, RemoveListed, &emptying);
  if (error != os::kErrorSuccess) return error;
  error = emptying.error;
  if (!whole) return error;
  long removed = RemoveInCopies(folder, true);
  return error != os::kErrorSuccess ? error : removed;
}

// Loads file under HKEY_USERS as name, or unloads name when file is null,
// with the backup and restore privileges enabled around that alone.
long ChangeHive(const char16_t* name, const char16_t* file) {
  long error = os::SetHivePrivileges(true);
  if (error == os::kErrorSuccess) {
    error = file != nullptr ? os::LoadUsersHive(name, file) : os::UnloadUsersHive(name);
  }
  os::SetHivePrivileges(false);
  return error;
}

void EmitResult(const LineSink& sink, long error, const char* done, const char* notDone,
                const char* what, const char* left) {
  if (error == os::kErrorSuccess) {
    return EmitLine(sink, LINE_SIZE, "%s %s, left%s by an earlier run that has ended.", done, what,
                    left);
  }
  char shown[ERROR_SHOWN_SIZE];
  ShowError(shown, error);
  EmitLine(sink, LINE_SIZE, "%s %s, left%s by an earlier run that has ended (%s).", notDone, what,
           left, shown);
}

void UnloadLeftoverHives(const LineSink& sink) {
  static char16_t names[MAX_LEFTOVER_HIVES][COPY_HIVE_NAME_SIZE];
  int count = 0;
  os::KeyHandle users = nullptr;
  if (os::OpenUsersKeyToRead(u"", &users) != os::kErrorSuccess) return;
  for (unsigned long index = 0; count < MAX_LEFTOVER_HIVES; ++index) {
    char16_t name[NAME_SIZE];
    unsigned long length = NAME_SIZE, id = 0;
    long error = os::ReadSubkeyNameAt(users, index, name, &length);
    if (error == os::kErrorMoreData) continue;
    if (error != os::kErrorSuccess) break;
    if (length >= COPY_HIVE_NAME_SIZE || !ReadNameForm(name, length, HIVE_PREFIX, true, &id)) {
      continue;
    }
    if (!RunHasEnded(id)) continue;
    std::memcpy(names[count++], name, (length + 1) * sizeof(char16_t));
  }
  os::CloseKey(users);
  for (int i = 0; i < count; ++i) {
    char shown[SHOWN_TEXT_SIZE + 16];
    char name[SHOWN_TEXT_SIZE];
    ShowWide(name, names[i], WideLength(names[i], COPY_HIVE_NAME_SIZE));
    std::snprintf(shown, sizeof shown, "HKEY_USERS\\%s", name);
    EmitResult(sink, ChangeHive(names[i], nullptr), "Unloaded", "Could not unload", shown,
               " loaded");
  }
}

struct LeftoverFolders {
  char names[MAX_ENDED_RUNS][COPY_HIVE_NAME_SIZE];
  int count;
};

void CollectFolder(const char* name, void* context) {
  LeftoverFolders* found = static_cast<LeftoverFolders*>(context);
  char16_t wide[COPY_HIVE_NAME_SIZE];
  unsigned long id = 0;
  if (found->count >= MAX_ENDED_RUNS || !WidenAscii(name, wide, COPY_HIVE_NAME_SIZE)) return;
  if (!ReadNameForm(wide, WideLength(wide, COPY_HIVE_NAME_SIZE), FOLDER_PREFIX, false, &id)) return;
  if (RunHasEnded(id)) std::snprintf(found->names[found->count++], COPY_HIVE_NAME_SIZE, "%s", name);
}

void RemoveLeftoverFolders(const LineSink& sink) {
  static LeftoverFolders found;
  found.count = 0;
  char pattern[FILE_PATH_SIZE];
  int length = std::snprintf(pattern, sizeof pattern, "%s%s*", ProgramDirectory, FOLDER_PREFIX);
  if (length < 0 || length >= static_cast<int>(sizeof pattern)) return;
  if (os::ForEachFolder(pattern, CollectFolder, &found) != os::kErrorSuccess) return;
  for (int i = 0; i < found.count; ++i) {
    char16_t path[COPY_PATH_SIZE];
    long error = os::kErrorFilenameExcedRange;
    if (InProgramFolder(path, found.names[i])) {
      error = RemoveCopies(path, true);
    }
    EmitResult(sink, error, "Removed", "Could not remove", found.names[i], "");
  }
}

// Makes the folder of copies, once: false, with the result code in *error,
// when it cannot be made.
bool MakeCopiesFolder(long* error) {
  if (!Run.tried) {
    Run.tried = true;
    char path[FILE_PATH_SIZE];
    int length = std::snprintf(path, sizeof path, "%s%s", ProgramDirectory, Run.folderName);
    Run.makeError = os::kErrorFilenameExcedRange;
    if (length >= 0 && length < static_cast<int>(sizeof path) && Run.programLength > 0 &&
        InProgramFolder(Run.folder, Run.folderName)) {
      Run.makeError = os::MakePrivateFolder(path);
    }
    Run.made = Run.makeError == os::kErrorSuccess;
  }
  *error = Run.makeError;
  return Run.made;
}

// NTUSER.DAT of the profile's folder copied to copy, and each log beside
// it that exists to copy and its suffix: a result code.
long CopyProfileFiles(const char16_t* profileFolder, const char16_t* copy) {
  unsigned long folderLength = WideLength(profileFolder, COPY_PATH_SIZE);
  if (folderLength > 0 && profileFolder[folderLength - 1] == u'\\') --folderLength;
  char16_t file[COPY_PATH_SIZE] = u"";
  if (!Append(file, profileFolder, folderLength) ||
      !Append(file, PROFILE_FILE, WideLength(PROFILE_FILE, COPY_PATH_SIZE))) {
    return os::kErrorFilenameExcedRange;
  }
  long error = os::CopyFileWideNew(file, copy);
  for (const char16_t* suffix : LOG_SUFFIXES) {
    if (error != os::kErrorSuccess) break;
    char16_t from[COPY_PATH_SIZE] = u"";
    char16_t to[COPY_PATH_SIZE] = u"";
    unsigned long length = WideLength(suffix, COPY_PATH_SIZE);
    if (!Append(from, file, WideLength(file, COPY_PATH_SIZE)) || !Append(from, suffix, length) ||
        !Append(to, copy, WideLength(copy, COPY_PATH_SIZE)) || !Append(to, suffix, length)) {
      return os::kErrorFilenameExcedRange;
    }
    error = os::CopyFileWideNew(from, to);
    if (error == os::kErrorFileNotFound) error = os::kErrorSuccess;
  }
  return error;
}

// Whether name (length units) is one a copy is made under, NTUSER-<n>.DAT,
// or one that Windows writes beside such a copy while it is loaded (its
// logs and transaction files, whose names begin with the copy's), and no
// more than a name: no separator, no stream.
bool IsCopyFileName(const char16_t* name, unsigned long length) {
  unsigned long at = 0;
  if (!TakeAscii(name, length, &at, COPY_FILE_PREFIX)) return false;
  unsigned long digits = at;
  while (at < length && name[at] >= u'0' && name[at] <= u'9') ++at;
  if (at == digits || !TakeAscii(name, length, &at, COPY_FILE_SUFFIX)) return false;
  for (; at < length; ++at) {
    if (name[at] == u'\\' || name[at] == u'/' || name[at] == u':') return false;
  }
  return true;
}

}  // namespace

bool MayRemove(const char16_t* path) {
  unsigned long length = WideLength(path, COPY_PATH_SIZE);
  if (Run.programLength == 0 || length <= Run.programLength ||
      std::memcmp(path, Run.program, Run.programLength * sizeof(char16_t)) != 0) {
    return false;
  }
  const char16_t* rest = path + Run.programLength;
  unsigned long restLength = length - Run.programLength;
  unsigned long slash = 0;
  while (slash < restLength && rest[slash] != u'\\') ++slash;
  unsigned long id = 0;
  if (!ReadNameForm(rest, slash, FOLDER_PREFIX, false, &id)) return false;
  if (!(id == Run.ownId && Run.made) && !IsEndedRun(id)) return false;
  if (slash == restLength) return true;
  return IsCopyFileName(rest + slash + 1, restLength - slash - 1);
}

bool IsCopyHiveName(const char16_t* name, unsigned long length) {
  unsigned long id = 0;
  return ReadNameForm(name, length, HIVE_PREFIX, true, &id);
}

void ClearLeftoverCopies(const LineSink& sink) {
  Run = RunCopies();
  Run.ownId = os::GetOwnProcessId();
  std::snprintf(Run.folderName, sizeof Run.folderName, "%s%lu", FOLDER_PREFIX, Run.ownId);
  unsigned length = 0;
  if (os::AnsiToWide(ProgramDirectory, Run.program, COPY_PATH_SIZE, &length) && length > 0 &&
      Run.program[length - 1] == u'\\') {
    Run.programLength = length;
  }
  UnloadLeftoverHives(sink);
  if (Run.programLength > 0) RemoveLeftoverFolders(sink);
}

CopyOutcome LoadProfileCopy(const char16_t* profileFolder, char16_t* hiveName, long* error) {
  if (!MakeCopiesFolder(error)) return COPY_NOT_COPIED;
  unsigned n = ++Run.loads;
  char name[COPY_HIVE_NAME_SIZE];
  char16_t copy[COPY_PATH_SIZE] = u"";
  std::snprintf(name, sizeof name, "\\%s%u%s", COPY_FILE_PREFIX, n, COPY_FILE_SUFFIX);
  *error = os::kErrorFilenameExcedRange;
  if (Append(copy, Run.folder, WideLength(Run.folder, COPY_PATH_SIZE)) && AppendAscii(copy, name)) {
    *error = CopyProfileFiles(profileFolder, copy);
  }
  if (*error != os::kErrorSuccess) {
    RemoveCopies(Run.folder, false);
    return COPY_NOT_COPIED;
  }
  std::snprintf(name, sizeof name, "%s%lu-%u", HIVE_PREFIX, Run.ownId, n);
  WidenAscii(name, hiveName, COPY_HIVE_NAME_SIZE);
  *error = ChangeHive(hiveName, copy);
  if (*error == os::kErrorSuccess) return COPY_LOADED;
  RemoveCopies(Run.folder, false);
  return COPY_NOT_LOADED;
}

long UnloadProfileCopy(const char16_t* hiveName) {
  long error = ChangeHive(hiveName, nullptr);
  RemoveCopies(Run.folder, false);
  return error;
}

void RemoveCopiesFolder(const LineSink& sink) {
  if (!Run.made) return;
  long error = RemoveCopies(Run.folder, true);
  if (error == os::kErrorSuccess) {
    Run.made = false;
    return;
  }
  char shown[ERROR_SHOWN_SIZE];
  ShowError(shown, error);
  EmitLine(sink, LINE_SIZE,
           "The copies of profiles in %s could not be removed (%s): the next run of "
           "sorvalin-backup.exe removes them.",
           Run.folderName, shown);
}
