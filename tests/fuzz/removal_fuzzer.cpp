// Drives the whole uninstall, on the scripted machine, with any system
// directory and any setup file entries, and checks that every file and key it
// deletes is exactly one that the setup file named, whole.
//
// Input: one byte for the system directory's length, that many bytes of it,
// then entries as lines "name=value" (a line without '=' is a name alone).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "messages/messages.h"
#include "platform/double/machine.h"
#include "run/run.h"
#include "setup_file/setup_file.h"

namespace {

const std::string kLayouts = "System\\CurrentControlSet\\control\\keyboard layouts\\";

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "violated: %s\n", what);
  std::abort();
}

std::string WithoutNul(std::string text) {
  for (char& c : text) {
    if (c == '\0') c = '0';
  }
  return text;
}

void Parse(const uint8_t* data, size_t size, test_double::Machine& machine,
           test_double::ProfileFile& file) {
  size_t directoryLength = size > 0 ? data[0] : 0;
  if (directoryLength > size - (size > 0)) directoryLength = size - (size > 0);
  size_t at = size > 0 ? 1 : 0;
  machine.systemDirectory =
      WithoutNul(std::string(reinterpret_cast<const char*>(data + at), directoryLength));
  at += directoryLength;
  std::string rest(reinterpret_cast<const char*>(data + at), size - at);
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('\n', start);
    if (end == std::string::npos) end = rest.size();
    std::string line = WithoutNul(rest.substr(start, end - start));
    size_t equals = line.find('=');
    std::string name = line.substr(0, equals);
    std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
    if (!name.empty()) file.entries.push_back({name, value});
    start = end + 1;
  }
}

// The identifiers that values name whole: each value up to the comma or space
// that ends its first field, when that lies inside the 79 characters read; or
// the whole value read, when it holds fewer than 78 characters (a value read
// of 78 or 79 may have been cut, the 78 at a closing quote taken off).
std::set<std::string> WholeIdentifiers(const test_double::ProfileFile& file) {
  std::set<std::string> identifiers;
  for (const auto& entry : file.entries) {
    const std::string read = entry.second.substr(0, LAYOUT_VALUE_SIZE - 1);
    size_t first = read.find_first_not_of(", ");
    size_t end = first == std::string::npos ? first : read.find_first_of(", ", first);
    if (end != std::string::npos || read.size() < LAYOUT_VALUE_SIZE - 2) {
      identifiers.insert(read.substr(0, end));
    }
  }
  return identifiers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  test_double::Reset();
  std::memset(ProgramDirectory, 0, sizeof ProgramDirectory);
  std::memset(SetupFilePath, 0, sizeof SetupFilePath);
  std::memset(&KeyboardFileTable, 0, sizeof KeyboardFileTable);
  test_double::Machine& machine = test_double::machine();
  test_double::ProfileFile file;
  Parse(data, size, machine, file);
  machine.profiles["C:\\Sorvalin\\Tembrisk.inf"] = file;

  PerformUninstall();

  Check(KeyboardFileTable.count >= 0 && KeyboardFileTable.count <= MAX_KEYBOARD_FILES, "count");
  std::set<std::string> names;
  for (const auto& entry : file.entries) names.insert(entry.first);
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    Check(names.count(KeyboardFileTable.names[i]) == 1, "table name is a whole setup-file name");
  }
  const std::string directory = machine.systemDirectory + "\\";
  for (const auto& call : machine.CallsOf("RemoveFile")) {
    const std::string& path = call.arguments.at(0);
    Check(path.size() < MAX_PATH_TEXT, "path fits");
    Check(path.compare(0, directory.size(), directory) == 0, "path is in the system directory");
    std::string name = path.substr(directory.size());
    Check(names.count(name) == 1, "deleted name is a whole setup-file name");
    Check(IsPlainFileName(name.c_str()), "deleted name is plain");
  }
  std::set<std::string> identifiers = WholeIdentifiers(file);
  for (const auto& call : machine.CallsOf("DeleteMachineKey")) {
    const std::string& key = call.arguments.at(0);
    Check(key.compare(0, kLayouts.size(), kLayouts) == 0, "key is below the layouts key");
    std::string identifier = key.substr(kLayouts.size());
    Check(identifier.find('\\') == std::string::npos, "identifier has no backslash");
    Check(identifiers.count(identifier) == 1, "identifier is a whole first field");
  }
  return 0;
}
