// The setup file (setup_file/setup_file.h): the program's folder, the table
// of keyboard file names of Tembrisk.inf and one entry's value, split; which
// entries are acted on is decided in setup_file/checks.cpp.
#include "setup_file/setup_file.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

char ProgramDirectory[MAX_PATH_TEXT];
char SetupFilePath[MAX_PATH_TEXT];
KeyboardFiles KeyboardFileTable;

namespace {

const char SETUP_FILE_NAME[] = "Tembrisk.inf";
const char SECTION[] = "files";

// A value read of this many characters or more may have been cut: at 79 it
// filled its buffer; at 78 it may be a quoted value whose closing quote was
// the 79th character and was taken off.
constexpr unsigned MIN_CUT_VALUE = LAYOUT_VALUE_SIZE - 2;

// The key names of section "files", each closed by a zero, the list by two.
char KeyNames[KEY_NAMES_SIZE];

// The key list came back full: its last name may have been cut, and a cut name
// can be another file's name. Drops that name if the table took it.
void DropCutName(unsigned returned) {
  if (returned != KEY_NAMES_SIZE - 2 || KeyboardFileTable.count == 0) return;
  const char* last = KeyboardFileTable.names[KeyboardFileTable.count - 1];
  if (last + std::strlen(last) == KeyNames + returned) KeyboardFileTable.count -= 1;
}

}  // namespace

void LocateProgramDirectory() {
  unsigned length = os::GetProgramFileName(ProgramDirectory, sizeof ProgramDirectory);
  ProgramDirectory[sizeof ProgramDirectory - 1] = '\0';
  if (length >= sizeof ProgramDirectory) {
    ProgramDirectory[0] = '\0';
    return;
  }
  if (length == 0) ProgramDirectory[0] = '\0';
  char* lastBackslash = std::strrchr(ProgramDirectory, '\\');
  if (lastBackslash != nullptr) {
    lastBackslash[1] = '\0';
  } else {
    std::snprintf(ProgramDirectory, sizeof ProgramDirectory, "%s", ".\\");
  }
}

bool ReadKeyboardFileTable() {
  KeyboardFileTable.count = 0;
  if (ProgramDirectory[0] == '\0') return false;
  int length =
      std::snprintf(SetupFilePath, sizeof SetupFilePath, "%s%s", ProgramDirectory, SETUP_FILE_NAME);
  if (length < 0 || length >= static_cast<int>(sizeof SetupFilePath)) {
    SetupFilePath[0] = '\0';
    return false;
  }
  unsigned returned =
      os::ReadProfileString(SECTION, nullptr, "", KeyNames, sizeof KeyNames, SetupFilePath);
  if (returned == 0 || KeyNames[0] == '\0') return false;

  const char* p = KeyNames;
  const char* const end = KeyNames + sizeof KeyNames;
  while (p < end && KeyboardFileTable.count < MAX_KEYBOARD_FILES) {
    const void* terminator = std::memchr(p, '\0', static_cast<size_t>(end - p));
    if (terminator == nullptr) break;  // not a whole name
    KeyboardFileTable.names[KeyboardFileTable.count++] = p;
    p = static_cast<const char*>(terminator) + 1;
    if (p < end && *p == '\0') break;
  }
  DropCutName(returned);
  return KeyboardFileTable.count != 0;
}

bool ReadLayoutEntry(const char* name, LayoutEntry* entry) {
  unsigned returned = os::ReadProfileString(SECTION, name, "", entry->identifier,
                                            sizeof entry->identifier, SetupFilePath);
  entry->description[0] = '\0';
  if (returned == 0) return false;
  entry->identifier[sizeof entry->identifier - 1] = '\0';

  std::strtok(entry->identifier, ", ");
  const char* second = std::strtok(nullptr, ",");
  if (second != nullptr) {
    std::snprintf(entry->description, sizeof entry->description, "%s", second);
  }
  entry->identifierWhole = returned < MIN_CUT_VALUE || std::strlen(entry->identifier) < returned;
  return true;
}
