// The test double's one Windows machine: the state that every service of
// platform.h and backup_platform.h answers from, sorvalin's and the
// companion's alike, and the record of their calls. Files and keys are
// found by one name rule, Windows' (NameIs): without regard to case as
// Windows folds code page 1252, a file also without its last name's trailing
// dots and spaces, or by its short name.
#ifndef SORVALIN_PLATFORM_DOUBLE_MACHINE_H
#define SORVALIN_PLATFORM_DOUBLE_MACHINE_H

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/backup_platform.h"
#include "platform/error_codes.h"

namespace test_double {

// One setup file as the profile service sees it.
struct ProfileFile {
  bool hasFilesSection = true;
  // The keys of section "files" in file order, with their values.
  std::vector<std::pair<std::string, std::string>> entries;
};

struct Value {
  std::u16string name;
  unsigned long type;
  std::string data;  // its bytes
};

// A key; every key that the path of one names on the way (its parent, and
// so on up) exists too, with no values. A key's subkeys are listed as the
// map spells them, in the order of their names' upper case, as Windows
// lists them.
struct Key {
  std::vector<Value> values;
  // The time of its last write, as QueryKeyInfo gives it; a test that
  // changes the key sets it, or leaves it to show a change it hides.
  unsigned long long lastWrite = 0;
};

// A file or a folder.
struct File {
  std::string content;  // its bytes; files written or copied get theirs
  bool folder = false;
  // Its short (8.3) name, the last name only; "" when it has none.
  std::string shortName;
  // The name its folder lists (FindListedName), which may hold characters
  // outside code page 1252; "" lists the last name of its path.
  std::u16string listedName;
  // A folder that every listing of its parent gives, whatever the pattern,
  // as a match of its short name would.
  bool matchesEveryPattern = false;
  // A folder that is a link (a junction) to another: its files are that
  // other folder's.
  bool link = false;
  // Its version resource (ReadVersionText): whether it has one, and its
  // texts by name (u"CompanyName", u"ProductName").
  bool versionResource = false;
  std::map<std::u16string, std::u16string> versionTexts;
  // A hive file (one RegSaveKeyW wrote): the keys it holds, by path below
  // its root, which LoadUsersHive puts under HKEY_USERS. A file that is no
  // hive does not load.
  bool hive = false;
  std::map<std::u16string, Key> hiveKeys;
};

// The services a fault can make fail. kOpenKey is every opening of a key,
// of either hive, by its path; kOpenSubkey counts OpenSubkeyToRead alone;
// kReadValueNamed counts the reads of a key's values by the key's path.
// GetPathKind answers kPathNoSuchName to kErrorInvalidName and
// kPathUnknown to any other code; the services that answer no code
// (GetProgramFileName, GetSystemDirectoryPath, SaveConsoleTitle, RemoveFile)
// fail as they do on Windows, whatever the code.
enum class Service {
  kGetProgramFileName,
  kSaveConsoleTitle,
  kGetSystemDirectoryPath,
  kRemoveFile,
  kDeleteMachineKey,
  kGetPathKind,
  kMakePrivateFolder,
  kCopyFileNew,
  kCreateNewFile,
  kWriteToFile,
  kCloseFile,
  kFlushFile,
  kOpenFileToFlush,
  kCutFile,
  kRenameNew,
  kForEachFolder,
  kFindListedName,
  kOpenFileToRead,
  kOpenKey,
  kOpenSubkey,
  kCopyFileWideNew,
  kRemoveFileWide,
  kRemoveFolderWide,
  kSetHivePrivileges,
  kLoadUsersHive,
  kUnloadUsersHive,
  kReadValueNamed,
  kGetWow64DirectoryPath,
  kReadVersionText,
};

// A fault, as SQLite's test VFS injects them: the calls of a service on an
// entry (a path or a key, compared as NameIs compares them), or every call
// of it, are counted, and the nth of them fails with error, or (lasting)
// every one from the nth on. A file's handle names the file's path; a failed
// close closes still.
struct Fault {
  Service service;
  std::u16string entry;
  long error;
  int nth = 1;
  bool lasting = true;
  int seen = 0;  // the calls counted so far
  bool everyEntry = false;
};

// Keys by path below the root of a hive.
using Hive = std::map<std::u16string, Key>;

// Called with the path of a key under HKEY_LOCAL_MACHINE (as the map spells
// it) and an index, before that index of its subkeys or values is listed: a
// test changes the keys there, as another process would while the key is
// read.
using BeforeListing = std::function<void(const std::u16string& key, unsigned long index)>;

// One call of a service, as recorded: the service's name, its arguments as
// text (a path, a name, a size in decimal), and what it answered (a result
// code, a count, a kind, a button; for a service that answers a handle, the
// code it gave with it). Text gives the call as "Service(a,b)", or
// "ShowMessageBox(caption|text|style)".
struct Call {
  std::string service;
  std::vector<std::string> arguments;
  long answer = 0;
  std::string Text() const;
};

struct Machine {
  // GetProgramFileName answers with this text, cut as Windows cuts it.
  std::string programFileName = "C:\\Sorvalin\\sorvalin.exe";
  // Setup files by path.
  std::map<std::string, ProfileFile> profiles;
  // The string table; missing ids load nothing.
  std::map<unsigned, std::string> strings;
  // Buttons the boxes answer, in order; IDOK once they run out.
  std::deque<int> boxAnswers;
  // The console title.
  std::string consoleTitle = "Command Prompt";
  // GetSystemDirectoryPath answers with this text (Win32 rules for a small
  // buffer).
  std::string systemDirectory = "C:\\WINDOWS\\system32";
  // GetWow64DirectoryPath answers with this text; "" as on 32-bit Windows,
  // which has no 32-bit system folder of its own.
  std::string wow64Directory = "C:\\WINDOWS\\SysWOW64";
  os::LocalTime time = {2026, 12, 23, 9, 5, 7};

  // Files and folders by full path, as made; RemoveFile removes a file.
  std::map<std::string, File> files;
  // HKEY_LOCAL_MACHINE and HKEY_USERS (whose root u"" always opens, unless
  // a key of that path is set to fail).
  Hive keys;
  Hive usersKeys;
  // Accounts by SID: {domain, name}.
  std::map<std::u16string, std::pair<std::u16string, std::u16string>> accounts;
  // The system's texts of result codes (DescribeError); a code not here has
  // none.
  std::map<long, std::u16string> errorTexts;
  // Hives loaded under HKEY_USERS from a file (LoadUsersHive): the name
  // under which each is loaded, and the path of its file, which stays in
  // use (it and its logs cannot be removed) until it is unloaded. A test
  // that sets one up puts its keys in usersKeys too.
  std::map<std::u16string, std::string> loadedHives;
  // Whether the backup and restore privileges are enabled; loading and
  // unloading a hive needs them.
  bool hivePrivileges = false;
  // The companion's process id, and the others that run.
  unsigned long processId = 4242;
  std::set<unsigned long> runningProcesses;
  // The environment, by name (compared as NameIs compares), which
  // ExpandEnvironment reads.
  std::map<std::u16string, std::u16string> environment = {{u"SystemDrive", u"C:"}};
  // When set, ForEachFolder lists folders in order of name, as NTFS does;
  // otherwise last name first.
  bool foldersInNameOrder = false;

  // The faults injected, in the order given (see Fail).
  std::vector<Fault> faults;
  // See BeforeListing: before each subkey's and each value's listing.
  BeforeListing beforeSubkeyListed;
  BeforeListing beforeValueListed;

  // Everything written to standard output, as the program wrote it.
  std::string output;
  // Every call, in order; a PrintOutput call with the text it wrote.
  std::vector<Call> calls;

  // The calls of one service, in order.
  std::vector<Call> CallsOf(const std::string& service) const;
  // Position of the first call of service; -1 when none.
  int FirstCall(const std::string& service) const;
  // The paths of the files (folders false) or of the folders (true).
  std::set<std::string> Paths(bool folders) const;
  // A folder at path.
  void AddFolder(const std::string& path);
};

// The machine the services answer from; Reset gives a fresh one with the
// program's own string table, and closes every handle.
Machine& machine();
void Reset();

// Adds a fault (lasting, from the first call; change the one returned) on
// the calls of service on entry, or on every call of it, and returns it.
Fault& Fail(Service service, const std::string& entry, long error);
Fault& Fail(Service service, const std::u16string& entry, long error);
Fault& Fail(Service service, long error);
// Counts a call of service on entry against each fault that names it: the
// error of the first that fails it, or kErrorSuccess.
long FaultOf(Service service, const std::string& entry);
long FaultOf(Service service, const std::u16string& entry);

// The name rule: whether a and b name one file or key, as Windows compares
// names (the upper case of code page 1252's characters).
bool NameIs(const std::u16string& a, const std::u16string& b);
// The path of the file or folder that path names, as files spells it; ""
// when none.
std::string FindFile(const std::string& path);
// Whether path lies directly in folder (a path without its last backslash),
// by the name rule.
bool IsDirectlyIn(const std::string& path, const std::string& folder);
// Whether path names a key of hive (one set up, or the parent of one); its
// path as the hive spells it into *exact.
bool FindKey(const Hive& hive, const std::u16string& path, std::u16string* exact);
// The names of the subkeys of the key of exact path, as Windows lists them.
std::vector<std::u16string> SubkeysOf(const Hive& hive, const std::u16string& exact);

// UTF-16 text of ANSI (code page 1252) text, and back for text within it
// ('?' for any other character).
std::u16string WideOf(const std::string& ansi);
std::string AnsiOf(const std::u16string& wide);

// How many keys are open, under HKEY_LOCAL_MACHINE and HKEY_USERS; how
// many files are open.
std::size_t KeysLeftOpen();
std::size_t FilesLeftOpen();

}  // namespace test_double

#endif  // SORVALIN_PLATFORM_DOUBLE_MACHINE_H
