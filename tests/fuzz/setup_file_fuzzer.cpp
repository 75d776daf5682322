// Reads any bytes as Tembrisk.inf, through the emulated profile reader, into
// the keyboard file table and the layout entries, and checks what the removal
// passes rely on: every table entry points at the start of a whole name inside
// the key-name storage, the table is the file's key list from its start, at
// most 50 names; each entry's value and second field are closed inside their
// buffers; an identifier marked whole is the value's whole first field, and
// one not marked whole ends a value read of 78 or 79 characters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fuzz_platform.h"
#include "platform/posix/profile.h"
#include "setup_file/setup_file.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "violated: %s\n", what);
  std::abort();
}

// The answer to a query with room to spare.
std::vector<char> WholeAnswer(const uint8_t* data, size_t size, const char* key, unsigned* result) {
  std::vector<char> answer(2 * size + 64, '\0');
  *result = os::posix::ReadProfileText(reinterpret_cast<const char*>(data), size, "files", key, "",
                                       answer.data(), static_cast<unsigned>(answer.size()));
  return answer;
}

// The length of the value as the program reads it, into a buffer of its size.
unsigned ValueReadLength(const uint8_t* data, size_t size, const char* key) {
  char value[LAYOUT_VALUE_SIZE];
  return os::posix::ReadProfileText(reinterpret_cast<const char*>(data), size, "files", key, "",
                                    value, sizeof value);
}

std::vector<std::string> KeyList(const uint8_t* data, size_t size) {
  unsigned length;
  std::vector<char> list = WholeAnswer(data, size, nullptr, &length);
  std::vector<std::string> names;
  for (size_t at = 0; at < length && list[at] != '\0';) {
    names.emplace_back(&list[at]);
    at += names.back().size() + 1;
  }
  return names;
}

// The value up to the comma or space that ends its first field, with any
// delimiters before that field; the whole value when it has none.
std::string FirstField(const std::string& value) {
  size_t first = value.find_first_not_of(", ");
  if (first == std::string::npos) return value;
  size_t end = value.find_first_of(", ", first);
  return value.substr(0, end == std::string::npos ? value.size() : end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::memset(ProgramDirectory, 0, sizeof ProgramDirectory);
  std::memset(SetupFilePath, 0, sizeof SetupFilePath);
  std::memset(&KeyboardFileTable, 0, sizeof KeyboardFileTable);
  fuzz::setupFile = fuzz::SetupFile();
  fuzz::setupFile.bytes = reinterpret_cast<const char*>(data);
  fuzz::setupFile.length = size;

  LocateProgramDirectory();
  Check(std::strcmp(ProgramDirectory, "C:\\Sorvalin\\") == 0, "program directory");
  bool any = ReadKeyboardFileTable();
  const int count = KeyboardFileTable.count;
  Check(count >= 0 && count <= MAX_KEYBOARD_FILES, "count at most 50");
  Check(any == (count > 0), "true exactly when the table holds a name");
  if (count == 0) return 0;

  const char* storage = fuzz::setupFile.keyListBuffer;
  const char* storageEnd = storage + fuzz::setupFile.keyListSize;
  Check(storage != nullptr, "the key list was read");
  const std::vector<std::string> names = KeyList(data, size);
  Check(static_cast<size_t>(count) <= names.size(), "no more table entries than keys listed");
  for (int i = 0; i < count; ++i) {
    const char* name = KeyboardFileTable.names[i];
    Check(name >= storage && name < storageEnd, "entry points inside the key-name storage");
    Check(name == storage || name[-1] == '\0', "entry points at the start of a name");
    Check(std::memchr(name, '\0', static_cast<size_t>(storageEnd - name)) != nullptr,
          "entry's name is closed inside the storage");
    Check(names[static_cast<size_t>(i)] == name, "entry is the file's key of that place, whole");
  }

  // The entry at the very end of its heap block, so that a write past it is
  // caught.
  void* block = std::malloc(sizeof(LayoutEntry));
  LayoutEntry* entry = new (block) LayoutEntry;
  for (int i = 0; i < count; ++i) {
    std::memset(entry, 'U', sizeof *entry);
    const char* name = KeyboardFileTable.names[i];
    bool read = ReadLayoutEntry(name, entry);
    unsigned valueLength;
    std::vector<char> whole = WholeAnswer(data, size, name, &valueLength);
    Check(read == (valueLength != 0), "an entry is read exactly when it has a value");
    if (!read) continue;
    Check(std::memchr(entry->identifier, '\0', sizeof entry->identifier) != nullptr,
          "value closed inside its buffer");
    Check(std::memchr(entry->description, '\0', sizeof entry->description) != nullptr,
          "second field closed inside its buffer");
    if (entry->identifierWhole) {
      Check(FirstField(std::string(whole.data(), valueLength)) == entry->identifier,
            "an identifier marked whole is the value's whole first field");
    } else {
      unsigned readLength = ValueReadLength(data, size, name);
      Check(readLength >= LAYOUT_VALUE_SIZE - 2 && std::strlen(entry->identifier) == readLength,
            "an identifier is refused only when it ends a value read of 78 or 79");
    }
  }
  entry->~LayoutEntry();
  std::free(block);
  return 0;
}
