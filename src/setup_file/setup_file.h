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

// One entry's value, split. identifier holds the layout's identifier (with
// any leading delimiters; the value is read into it, then cut at the first
// comma or space); description the text after it, up to the next comma,
// which only a failure line shows.
struct LayoutEntry {
  char identifier[LAYOUT_VALUE_SIZE];
  char description[LAYOUT_VALUE_SIZE];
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

// Which entries are acted on: the file of a name that is plain and whose path
// fits, and the key of an identifier that is whole, plain and whose path fits.
// No text that may have been cut is acted on.

constexpr int SYSTEM_DIRECTORY_SIZE = 260;
// The system directory is read with this limit, so that the longest used is
// 244 characters.
constexpr unsigned SYSTEM_DIRECTORY_LIMIT = 245;
constexpr int FILE_PATH_SIZE = 260;
constexpr int KEY_PATH_SIZE = 160;
// The parent of every layout key, below HKEY_LOCAL_MACHINE.
extern const char LAYOUTS_KEY[];

// A name that addresses a file of the system directory itself: no path
// separator, no drive or stream colon, and neither "." nor "..".
bool IsPlainFileName(const char* name);

// A layout identifier that addresses the layout's own key: no backslash.
bool IsPlainKeyName(const char* name);

// Reads the system directory into directory (SYSTEM_DIRECTORY_SIZE
// characters). False when it cannot be had or does not fit its limit.
bool ReadSystemDirectory(char* directory);

// directory, a backslash and name into path (FILE_PATH_SIZE characters).
// False when it does not fit; path then holds a cut text.
bool FormatSystemFilePath(char* path, const char* directory, const char* name);

// Whether the program acts on an entry's file, and why not: the one decision
// that the removal pass and the companion's list both follow.
enum FileReason {
  FILE_ACTED_ON,
  FILE_NO_SYSTEM_DIRECTORY,  // the system directory could not be had
  FILE_PATH_TOO_LONG,        // directory, backslash and name do not fit FILE_PATH_SIZE
  FILE_NOT_PLAIN_NAME,       // not a plain file name (IsPlainFileName)
};

// Decides on the file of name in systemDirectory (null when it could not be
// had). path (FILE_PATH_SIZE characters) gets the file's path whenever the
// directory is there and the path fits; it is not touched otherwise.
FileReason DecideKeyboardFile(char* path, const char* systemDirectory, const char* name);

// Whether the program acts on an entry's layout key, and why not.
enum KeyReason {
  KEY_ACTED_ON,
  KEY_MAY_BE_CUT,       // the identifier may have been cut (identifierWhole false)
  KEY_HOLDS_BACKSLASH,  // the identifier is not a plain key name
  KEY_PATH_TOO_LONG,    // LAYOUTS_KEY, backslash and identifier do not fit KEY_PATH_SIZE
};

// Decides on the key of entry: LAYOUTS_KEY, a backslash and the entry's
// identifier into keyPath (KEY_PATH_SIZE characters), as it stands, cut when
// it does not fit. When several reasons hold, the first of the list above.
KeyReason DecideLayoutKey(char* keyPath, const LayoutEntry& entry);

#endif  // SORVALIN_SETUP_FILE_SETUP_FILE_H
