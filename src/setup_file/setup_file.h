// The setup file: the program's own directory, "Tembrisk.inf" in it, the table
// of keyboard file names of its section "files", and one entry's value.
#ifndef SORVALIN_SETUP_FILE_SETUP_FILE_H
#define SORVALIN_SETUP_FILE_SETUP_FILE_H

constexpr int MAX_PATH_TEXT = 260;
constexpr int MAX_KEYBOARD_FILES = 50;
constexpr int KEY_NAMES_SIZE = 1024;
constexpr int LAYOUT_VALUE_SIZE = 80;

// The directory of the running program, ending in a backslash; ".\" when the
// program's file name holds no backslash or cannot be had; empty when it came
// back cut, so that no setup file is looked for in a wrong directory.
extern char ProgramDirectory[MAX_PATH_TEXT];
// ProgramDirectory followed by "Tembrisk.inf".
extern char SetupFilePath[MAX_PATH_TEXT];

// Keyboard file names in setup-file order, pointing into the key-name buffer.
struct KeyboardFiles {
  const char* names[MAX_KEYBOARD_FILES];
  int count;
};
extern KeyboardFiles KeyboardFileTable;

// One entry's value, split. value holds the layout identifier (with any
// leading delimiters); secondField the text after it, up to the next comma.
struct LayoutEntry {
  char value[LAYOUT_VALUE_SIZE];
  char secondField[LAYOUT_VALUE_SIZE];
  // False when the identifier runs to the end of a value read of 78 or 79
  // characters: the value may then have been cut (at the buffer's end, or at
  // a closing quote the profile service took off), so the identifier may be
  // cut short and must not be acted on.
  bool identifierWhole;
};

// Fills ProgramDirectory.
void LocateProgramDirectory();

// Builds SetupFilePath and fills the table. True when it holds a name.
bool ReadKeyboardFileTable();

// Reads and splits the value of key name. False when it has none.
bool ReadLayoutEntry(const char* name, LayoutEntry* entry);

#endif  // SORVALIN_SETUP_FILE_SETUP_FILE_H
