// The test double's one machine and its name rule (machine.h), and the open
// handles of handles.h.
#include "platform/double/machine.h"

#include <algorithm>

#include "platform/double/handles.h"
#include "string_table.h"

namespace test_double {

namespace {

// Keeps the single simulated machine and the rules by which its names are found. Paths are stored
// as code page 1252 bytes, widened by WideOf and compared by NameIs after folding each unit to
// upper case; FindFile, FindKey and SubkeysOf all rest on that comparison. Tests plan failures
// with Fail, and services use them up through FaultOf, which counts matching calls. Reset must run
// before the machine's strings are used, since it is what loads them from the string table.
const char16_t kHighHalf[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The upper case of a character, as Windows folds names, for the characters
// of code page 1252 (the micro sign's is the Greek capital mu, outside it).
char16_t FoldUnit(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c == 0xB5) return 0x039C;
  // Small letters here lie 0x20 above their capitals, as 0xE9 does above 0xC9. 0xF7 is the
  // division sign, and 0x20 below it is the multiplication sign, so it must not fold.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  // These three lie directly after their capitals: 0x0161 folds to 0x0160.
  if (c == 0x0161 || c == 0x0153 || c == 0x017E) return static_cast<char16_t>(c - 1);
  // Taking 0x20 away would give 0xDF, another letter, so this one has its own line.
  if (c == 0xFF) return 0x0178;
  return c;
}

// path without the trailing dots and spaces of its last name.
std::string Trimmed(std::string path) {
  // The backslash check keeps at least one character of the last name: "C:\a. ." becomes "C:\a",
  // but "C:\.." stops at "C:\.".
  while (path.size() > 1 && (path.back() == '.' || path.back() == ' ') &&
         path[path.size() - 2] != '\\') {
    path.pop_back();
  }
  return path;
}

// The folder part of a path with its backslash, and its last name.
std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('\\') + 1); }
// Without a backslash rfind gives npos, and npos + 1 is 0, so the whole path is the name and
// ParentOf is empty.
std::string LastNameOf(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

}  // namespace

Machine& machine() {
  static Machine state;
  return state;
}

void Reset() {
  // Assigned in place, so references to the machine itself stay good; the recorded calls, files
  // and planned faults start over.
  machine() = Machine();
  for (unsigned i = 0; i < kStringTableCount; ++i) {
    machine().strings[kStringTable[i].id] = kStringTable[i].text;
  }
  // The handles live outside the machine and must be cleared separately. NextHandle keeps
  // counting, so a handle from before a reset never matches a new one.
  OpenFiles().clear();
  ReadFiles().clear();
  OpenKeys().clear();
}

std::vector<Call> Machine::CallsOf(const std::string& service) const {
  std::vector<Call> found;
  for (const Call& call : calls) {
    if (call.service == service) found.push_back(call);
  }
  return found;
}

// Gives a position in calls, so comparing two results shows which service was called first; -1
// means it was not called.
int Machine::FirstCall(const std::string& service) const {
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].service == service) return static_cast<int>(i);
  }
  return -1;
}

std::set<std::string> Machine::Paths(bool folders) const {
  std::set<std::string> paths;
  for (const auto& entry : files) {
    if (entry.second.folder == folders) paths.insert(entry.first);
  }
  return paths;
}

void Machine::AddFolder(const std::string& path) { files[path].folder = true; }

bool NameIs(const std::u16string& a, const std::u16string& b) {
  // Folding turns one unit into one unit, so names of different lengths can't be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldUnit(a[i]) != FoldUnit(b[i])) return false;
  }
  return true;
}

// The new fault is returned so that the caller can go on to set when it strikes, through nth and
// lasting.
Fault& Fail(Service service, const std::u16string& entry, long error) {
  machine().faults.push_back(Fault{service, entry, error});
  return machine().faults.back();
}

Fault& Fail(Service service, const std::string& entry, long error) {
  return Fail(service, WideOf(entry), error);
}

Fault& Fail(Service service, long error) {
  Fault& fault = Fail(service, u"", error);
  // Makes FaultOf ignore the entry, so the fault meets each call of the service whatever its path.
  fault.everyEntry = true;
  return fault;
}

// Each call counts, so a service must ask once per operation. The loop runs on after an error is
// found, so that all matching faults keep their count; the one planned first decides the answer.
long FaultOf(Service service, const std::u16string& entry) {
  long error = os::kErrorSuccess;
  for (Fault& fault : machine().faults) {
    if (fault.service != service || (!fault.everyEntry && !NameIs(fault.entry, entry))) continue;
    ++fault.seen;
    // With nth at 2, the second matching call fails and the third succeeds again; with lasting
    // set, the third and later ones fail too.
    bool fails = fault.seen == fault.nth || (fault.lasting && fault.seen > fault.nth);
    if (fails && error == os::kErrorSuccess) error = fault.error;
  }
  return error;
}

long FaultOf(Service service, const std::string& entry) { return FaultOf(service, WideOf(entry)); }

bool IsDirectlyIn(const std::string& path, const std::string& folder) {
  const size_t cut = path.rfind('\\');
  // Cutting at the last backslash means "C:\a\b" is directly in "C:\a" but not in "C:". The folder
  // must be given without a trailing backslash.
  return cut != std::string::npos && NameIs(WideOf(path.substr(0, cut)), WideOf(folder));
}

// Returns the path as the map spells it, or an empty string for none; callers index files with the
// result and not with their own spelling. An exact match wins, which also lets a stored name that
// ends in a dot be found.
std::string FindFile(const std::string& path) {
  if (machine().files.count(path) != 0) return path;
  const std::string trimmed = Trimmed(path);
  const std::u16string parent = WideOf(ParentOf(trimmed));
  const std::u16string name = WideOf(LastNameOf(trimmed));
  for (const auto& entry : machine().files) {
    if (!NameIs(WideOf(ParentOf(entry.first)), parent)) continue;
    const std::string& shortName = entry.second.shortName;
    // The last name may match by its long or its short form. The folders above it have to match by
    // the names in the stored path.
    if (NameIs(WideOf(LastNameOf(entry.first)), name) ||
        (!shortName.empty() && NameIs(WideOf(shortName), name))) {
      return entry.first;
    }
  }
  return "";
}

bool FindKey(const Hive& hive, const std::u16string& path, std::u16string* exact) {
  for (const auto& entry : hive) {
    const std::u16string& key = entry.first;
    if (key.size() < path.size() || !NameIs(key.substr(0, path.size()), path)) continue;
    // The match must end at a whole name: "Soft" is no key just because "Software" exists, while
    // "Software" is found through "Software\A" alone.
    if (key.size() == path.size() || key[path.size()] == u'\\') {
      *exact = key.substr(0, path.size());
      return true;
    }
  }
  return false;
}

std::vector<std::u16string> SubkeysOf(const Hive& hive, const std::u16string& exact) {
  std::vector<std::u16string> names;
  const size_t start = exact.empty() ? 0 : exact.size() + 1;
  for (const auto& entry : hive) {
    const std::u16string& key = entry.first;
    // Leaves out the key itself and those that merely begin alike, such as "AB" when listing "A".
    // The size test comes first so that the index stays inside the key.
    if (key.size() <= start || (!exact.empty() && key[exact.size()] != u'\\')) continue;
    if (!NameIs(key.substr(0, exact.size()), exact)) continue;
    std::u16string name = key.substr(start);
    // Keeps one level: for "A" and the key "A\B\C", start is 2, the rest is "B\C" and the name is
    // "B". "A\B" gives "B" as well, hence the check for names already listed.
    name = name.substr(0, name.find(u'\\'));
    bool listed = false;
    for (const std::u16string& known : names) listed = listed || NameIs(known, name);
    if (!listed) names.push_back(name);
  }
  // Sorted by folded units, with the shorter name first when one begins the other, so an index
  // means the same subkey whatever case the names are in.
  std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (FoldUnit(a[i]) != FoldUnit(b[i])) return FoldUnit(a[i]) < FoldUnit(b[i]);
    }
    return a.size() < b.size();
  });
  return names;
}

std::u16string WideOf(const std::string& ansi) {
  std::u16string wide;
  // Bytes 0x80 to 0x9F take their character from the table, 0x80 being entry 0; all others keep
  // their number. The unsigned type matters, as a negative char would fall outside both cases.
  for (unsigned char c : ansi) wide += c >= 0x80 && c < 0xA0 ? kHighHalf[c - 0x80] : char16_t(c);
  return wide;
}

std::string AnsiOf(const std::u16string& wide) {
  std::string ansi;
  for (char16_t c : wide) {
    // Stays "?" when neither the direct range nor the table has the character, so the result
    // always has as many bytes as the input has units.
    char byte = '?';
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) byte = static_cast<char>(c);
    for (int i = 0; i < 32; ++i) {
      if (kHighHalf[i] == c) byte = static_cast<char>(0x80 + i);
    }
    ansi += byte;
  }
  return ansi;
}

std::size_t KeysLeftOpen() { return OpenKeys().size(); }
std::size_t FilesLeftOpen() { return OpenFiles().size() + ReadFiles().size(); }

std::map<std::intptr_t, std::string>& OpenFiles() {
  static std::map<std::intptr_t, std::string> open;
  return open;
}

std::map<std::intptr_t, std::pair<std::string, size_t>>& ReadFiles() {
  static std::map<std::intptr_t, std::pair<std::string, size_t>> open;
  return open;
}

std::map<std::intptr_t, OpenKeyEntry>& OpenKeys() {
  static std::map<std::intptr_t, OpenKeyEntry> open;
  return open;
}

// The counter is shared by files and keys, so a number is given out just once across all three
// maps.
std::intptr_t NextHandle() {
  static std::intptr_t next = 0;
  return ++next;
}

Call& Record(const char* service, std::vector<std::string> arguments) {
  // The answer starts at 0 and stays so for services that never set one, such as CloseKey.
  machine().calls.push_back(Call{service, std::move(arguments), 0});
  return machine().calls.back();
}

// Renders a call for comparison in tests: CutFile with a path and 4 reads "CutFile(C:\a,4)", and a
// call without arguments is the bare service name.
std::string Call::Text() const {
  if (arguments.empty()) return service;
  // A box's caption, text and style are parted by "|": its text holds commas.
  const char* between = service == "ShowMessageBox" ? "|" : ",";
  std::string text = service + "(";
  for (size_t i = 0; i < arguments.size(); ++i) text += (i == 0 ? "" : between) + arguments[i];
  return text + ")";
}

}  // namespace test_double
