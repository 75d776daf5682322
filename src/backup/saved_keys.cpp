// The keys of keys.reg read back as written (backup/saved_keys.h), for the
// checks of restore.cmd.
#include "backup/saved_keys.h"

#include "platform/backup_platform.h"

namespace {

constexpr unsigned READ_SIZE = 4096;
const char KEY_LINE_HEAD[] = "[HKEY_LOCAL_MACHINE\\";
constexpr unsigned KEY_LINE_HEAD_LENGTH = sizeof KEY_LINE_HEAD - 1;

// The state of the reading: the line of a key being gathered.
struct KeysReader {
  void (*found)(const char* key, void* context);
  void* context;
  bool lineStart;  // the next unit starts a line
  bool inKey;      // gathering a key's line
  bool valid;      // every key's line so far was whole and convertible
  unsigned length;
  char16_t line[KEY_LINE_HEAD_LENGTH + KEY_TREE_PATH_SIZE + 1];
};

KeysReader Reader;
unsigned char Bytes[READ_SIZE];
char KeyPath[SAVED_KEY_PATH_SIZE];

// A key's whole line, without its line end: its path passed on.
void EndKeyLine() {
  Reader.inKey = false;
  unsigned length = Reader.length;
  bool head = length > KEY_LINE_HEAD_LENGTH && Reader.line[length - 1] == u']';
  for (unsigned i = 0; head && i < KEY_LINE_HEAD_LENGTH; ++i) {
    head = Reader.line[i] == static_cast<char16_t>(KEY_LINE_HEAD[i]);
  }
  if (!head || !os::WideToAnsi(Reader.line + KEY_LINE_HEAD_LENGTH,
                               length - KEY_LINE_HEAD_LENGTH - 1, KeyPath, sizeof KeyPath)) {
    Reader.valid = false;
    return;
  }
  Reader.found(KeyPath, Reader.context);
}

void TakeUnit(char16_t unit) {
  if (unit == u'\r' || unit == u'\n') {
    if (Reader.inKey) EndKeyLine();
    Reader.lineStart = unit == u'\n';
    return;
  }
  if (Reader.lineStart && unit == u'[') {
    Reader.inKey = true;
    Reader.length = 0;
  }
  Reader.lineStart = false;
  if (!Reader.inKey) return;
  if (Reader.length == sizeof Reader.line / sizeof Reader.line[0]) {
    Reader.valid = false;
    Reader.inKey = false;
    return;
  }
  Reader.line[Reader.length++] = unit;
}

}  // namespace

long ForEachSavedKey(const char* path, void (*found)(const char* key, void* context),
                     void* context) {
  long error = os::kErrorSuccess;
  os::FileHandle file = os::OpenFileToRead(path, &error);
  if (file == nullptr) return error;
  Reader.found = found;
  Reader.context = context;
  Reader.lineStart = false;  // the first line is the header, after the byte-order mark
  Reader.inKey = false;
  Reader.valid = true;
  unsigned long offset = 0;
  unsigned count = 0;
  int low = -1;  // the low byte of a unit whose high byte is still to come
  while ((error = os::ReadFromFile(file, Bytes, READ_SIZE, &count)) == 0 && count > 0) {
    for (unsigned i = 0; i < count; ++i, ++offset) {
      if (low < 0) {
        low = Bytes[i];
        continue;
      }
      char16_t unit = static_cast<char16_t>(low | (Bytes[i] << 8));
      low = -1;
      if (offset > 1) TakeUnit(unit);
    }
  }
  long closed = os::CloseFile(file);
  if (error != os::kErrorSuccess) return error;
  if (closed != 0) return closed;
  return low < 0 && !Reader.inKey && Reader.valid ? os::kErrorSuccess : os::kErrorInvalidData;
}
