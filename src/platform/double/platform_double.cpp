// The services of platform.h on the test double's machine (machine.h).

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/double/handles.h"
#include "platform/double/machine.h"
#include "platform/platform.h"

namespace test_double {

namespace {

// Answers system calls from one in-memory machine: a test sets its state up beforehand, then reads
// back what changed and which calls were recorded. A service records its call, asks FaultOf if it
// can be made to fail, reads or changes State(), and returns through Answered. Texts leave through
// CopyCut, which cuts and closes them, but the services differ in what they return for a buffer
// too small. Titles, deletions, box answers and printed output change the machine, so later calls
// see them.
Machine& State() { return machine(); }

// Copies text into buffer cut to size - 1 characters; returns the count.
unsigned CopyCut(const std::string& text, char* buffer, unsigned size) {
  // This must come first: size is unsigned, so size - 1 would wrap for 0 and the copy would run
  // past the buffer.
  if (size == 0) return 0;
  unsigned count = text.size() < size - 1 ? static_cast<unsigned>(text.size()) : size - 1;
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return count;
}
// The key list as GetPrivateProfileStringA gives it: names closed by zeros,
// the list by a second zero; a list that does not fit is cut, closed by two
// zeros, and returns size - 2.
unsigned CopyKeyList(const ProfileFile& file, char* buffer, unsigned size) {
  std::string list;
  for (const auto& entry : file.entries) list += entry.first + '\0';
  if (size < 2) {
    if (size == 1) buffer[0] = '\0';
    return 0;
  }
  // The extra byte is the list's second zero. Keys "a" and "bc" make 5 bytes with their own zeros,
  // so a size of 6 holds them and 5 is returned; a size of 5 goes to the cut below, keeps 3 bytes,
  // "a", zero and "b", closes them with two zeros and returns 3.
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    // An empty list has no name to supply the first of the two closing zeros, so both are written
    // here.
    if (list.empty() && size > 1) buffer[1] = '\0';
    return static_cast<unsigned>(list.size());
  }
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

}  // namespace

}  // namespace test_double

namespace os {

using test_double::CopyCut;
using test_double::Record;
using test_double::State;

namespace {
const char kModule[] = "sorvalin";
}

ModuleInstance GetProgramModule() {
  Record("GetProgramModule");
  return kModule;
}

unsigned GetProgramFileName(char* buffer, unsigned size) {
  test_double::Call& call = Record("GetProgramFileName");
  if (test_double::FaultOf(test_double::Service::kGetProgramFileName, "") != kErrorSuccess)
    return Answered(call, 0);
  if (size == 0) return Answered(call, 0);
  unsigned count = CopyCut(State().programFileName, buffer, size);
  // A cut name returns size itself, a whole one its length. The 24 characters of the default name
  // return 24 from a buffer of 25; a buffer of 10 gets 9 characters and returns 10. A result equal
  // to size therefore means the name was cut.
  return Answered(call, count < State().programFileName.size() ? size : count);
}

unsigned ReadProfileString(const char* section, const char* key, const char* fallback, char* buffer,
                           unsigned size, const char* file) {
  test_double::Call& call =
      Record("ReadProfileString", {std::string(section), (key ? key : "*"), std::string(file)});
  auto found = State().profiles.find(file);
  bool known = found != State().profiles.end() && found->second.hasFilesSection &&
               std::string(section) == "files";
  if (known && key == nullptr)
    return Answered(call, test_double::CopyKeyList(found->second, buffer, size));
  if (known) {
    for (const auto& entry : found->second.entries) {
      // The first entry of a name wins. A key that is present with an empty value answers "" here
      // and does not fall through to the fallback.
      if (entry.first == key) return Answered(call, CopyCut(entry.second, buffer, size));
    }
  }
  // Reached for an unknown file, another section or a missing key, and also when the key list of
  // an unknown file is asked for.
  return Answered(call, CopyCut(fallback, buffer, size));
}

int LoadText(ModuleInstance instance, unsigned id, char* buffer, int size) {
  test_double::Call& call = Record("LoadText", {std::to_string(id), std::to_string(size)});
  // The module is compared by address, so only the handle from GetProgramModule loads texts. A
  // size of 0 or less is turned away before the cast below, where -1 would become a huge unsigned
  // size.
  if (instance != kModule || size <= 0) return Answered(call, 0);
  auto found = State().strings.find(id);
  if (found == State().strings.end()) return Answered(call, 0);
  return Answered(call,
                  static_cast<int>(CopyCut(found->second, buffer, static_cast<unsigned>(size))));
}

// Stands in for the code-page conversion with a mark that tests can see:
// e-acute (0xE9 in ANSI) becomes 0x82, as in the OEM code page 437.
void ConvertToOem(const char* source, char* destination) {
  Record("ConvertToOem");
  size_t i = 0;
  for (; source[i] != '\0'; ++i) {
    // One byte gives one byte, so the destination needs as much room as the source with its zero,
    // and both may be the same buffer.
    destination[i] = source[i] == '\xE9' ? '\x82' : source[i];
  }
  destination[i] = '\0';
}

int ShowMessageBox(const char* text, const char* caption, unsigned style) {
  char styleText[16];
  std::snprintf(styleText, sizeof styleText, "0x%x", style);
  // The caption is recorded before the text, the other way round from the parameters.
  test_double::Call& call =
      Record("ShowMessageBox", {std::string(caption), std::string(text), std::string(styleText)});
  if (State().boxAnswers.empty()) return Answered(call, kIdOk);
  int answer = State().boxAnswers.front();
  State().boxAnswers.pop_front();
  return Answered(call, answer);
}

unsigned SaveConsoleTitle(char* buffer, unsigned size) {
  test_double::Call& call = Record("SaveConsoleTitle");
  if (test_double::FaultOf(test_double::Service::kSaveConsoleTitle, "") != kErrorSuccess) {
    // The buffer is left without a closing zero, so a caller that uses it after a result of 0
    // shows up in a test. An empty title also returns 0, but with a closed buffer.
    std::memset(buffer, '?', size);  // whatever the failed call left
    return Answered(call, 0);
  }
  return Answered(call, CopyCut(State().consoleTitle, buffer, size));
}

void RestoreConsoleTitle(const char* saved) {
  Record("RestoreConsoleTitle", {std::string(saved)});
  State().consoleTitle = saved;
}

void SetConsoleTitleText(const char* text) {
  Record("SetConsoleTitleText", {std::string(text)});
  State().consoleTitle = text;
}

unsigned GetSystemDirectoryPath(char* buffer, unsigned size) {
  test_double::Call& call = Record("GetSystemDirectoryPath", {std::to_string(size)});
  const std::string& directory = State().systemDirectory;
  if (test_double::FaultOf(test_double::Service::kGetSystemDirectoryPath, "") != kErrorSuccess) {
    return Answered(call, 0);
  }
  // A buffer too small stays untouched, and the answer is the size needed with the closing zero.
  // The default path has 19 characters: a size of 19 returns 20, a size of 20 returns 19. A result
  // below size, other than 0, means success.
  if (directory.size() + 1 > size)
    return Answered(call, static_cast<unsigned>(directory.size() + 1));
  return Answered(call, CopyCut(directory, buffer, size));
}

int RemoveFile(const char* path) {
  test_double::Call& call = Record("RemoveFile", {std::string(path)});
  if (test_double::FaultOf(test_double::Service::kRemoveFile, path) != kErrorSuccess)
    return Answered(call, -1);
  const std::string found = test_double::FindFile(path);
  // The test for "" comes first, because indexing the map with a name it lacks would add an entry.
  if (found.empty() || State().files[found].folder) return Answered(call, -1);
  State().files.erase(found);
  return Answered(call, 0);
}

long DeleteMachineKey(const char* subkey) {
  test_double::Call& call = Record("DeleteMachineKey", {std::string(subkey)});
  test_double::Hive& keys = State().keys;
  std::u16string exact;
  if (!test_double::FindKey(keys, test_double::WideOf(subkey), &exact))
    return Answered(call, kErrorFileNotFound);
  // The fault is asked for after the lookup, under the hive's own spelling, so deleting a key that
  // does not exist is not counted against it.
  long result = test_double::FaultOf(test_double::Service::kDeleteMachineKey, exact);
  if (result != kErrorSuccess) return Answered(call, result);
  // The key goes with every key below it, all at once.
  for (auto key = keys.begin(); key != keys.end();) {
    // The character after the prefix must be a backslash: deleting Software\A takes Software\A\B
    // but leaves Software\AB. The length tests run first and keep both lookups within the name.
    bool below = key->first.size() >= exact.size() &&
                 test_double::NameIs(key->first.substr(0, exact.size()), exact) &&
                 (key->first.size() == exact.size() || key->first[exact.size()] == u'\\');
    key = below ? keys.erase(key) : std::next(key);
  }
  return Answered(call, kErrorSuccess);
}

int PrintOutput(const char* format, ...) {
  char text[4096];
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (length < 0) return length;
  // vsnprintf returns the full length even when it cut the text, so the copy is limited to the
  // 4095 characters that the buffer holds. The caller still gets the full length.
  std::string printed(text, static_cast<size_t>(length) < sizeof text ? length : sizeof text - 1);
  State().output += printed;
  test_double::Call& call = Record("PrintOutput", {printed});
  return Answered(call, length);
}

}  // namespace os
