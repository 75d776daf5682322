// A saved key and every key below it, written into keys.reg as "reg export"
// writes them, each value as hex(type) of its exact bytes.
#include "backup/key_tree.h"

#include "backup/names.h"
#include "backup/text.h"

#include <cstdio>
#include <cstring>

#include "platform/backup_platform.h"
#include "platform/platform.h"

namespace {

constexpr unsigned long VALUE_DATA_SIZE = 65536;  // bytes
constexpr unsigned long SUBKEY_NAME_SIZE = 256;   // a key's name: 255 characters at most
// A line of hexadecimal data is continued once it reaches this column.
constexpr int HEX_LINE_END = 77;
// FNV-1a, 64 bits.
constexpr unsigned long long DIGEST_START = 14695981039346656037ull;
constexpr unsigned long long DIGEST_PRIME = 1099511628211ull;

// The walk through a tree: the keys open from the saved key down to the
// current one, where each one's path ends in path, what each one's
// RegQueryInfoKeyW gave when it was visited, and which of its subkeys comes
// next; and the digest of what was read.
struct TreeWalk {
  FileWriter* writer;  // null while the tree is only checked
  BackupItem* item;
  int depth;
  os::KeyHandle keys[KEY_TREE_DEPTH + 1];
  os::KeyInfo infos[KEY_TREE_DEPTH + 1];
  unsigned long next[KEY_TREE_DEPTH + 1];
  unsigned ends[KEY_TREE_DEPTH + 1];
  char16_t path[KEY_TREE_PATH_SIZE];
  unsigned long long digest;
};

TreeWalk Tree;

// What a part of the walk gave: go on, the walk is done (no more values of a
// key, or no more keys below the saved one), or the tree cannot be saved,
// with the state that says why in StoppedState.
enum WalkResult { WALK_ON, WALK_DONE, WALK_STOPPED };
ItemState StoppedState;

WalkResult Stop(ItemState state) {
  StoppedState = state;
  return WALK_STOPPED;
}
char16_t SubkeyName[SUBKEY_NAME_SIZE];
// A subkey's name in the ANSI code page: two bytes a character at most.
char AnsiName[2 * SUBKEY_NAME_SIZE];
char16_t ValueName[os::kValueNameSize];
unsigned char ValueData[VALUE_DATA_SIZE];

// The state of a read that failed with error: a key deleted while it was
// read (or none, when error is 0: the key did not hold still) is a change.
ItemState FailedOrChanged(long error) {
  return error == os::kErrorSuccess || error == os::kErrorKeyDeleted ? ITEM_CHANGED : ITEM_FAILED;
}

void Digest(const void* bytes, unsigned long long count) {
  const unsigned char* next = static_cast<const unsigned char*>(bytes);
  for (unsigned long long i = 0; i < count; ++i) {
    Tree.digest = (Tree.digest ^ next[i]) * DIGEST_PRIME;
  }
}

void DigestNumber(unsigned long long number) { Digest(&number, sizeof number); }

void WriteValueName(const char16_t* name, unsigned long length) {
  if (length == 0) {
    WriteWideAscii(Tree.writer, "@");
    return;
  }
  WriteWideAscii(Tree.writer, "\"");
  for (unsigned long i = 0; i < length; ++i) {
    if (name[i] == u'\\' || name[i] == u'"') WriteWideAscii(Tree.writer, "\\");
    WriteWideUnits(Tree.writer, name + i, 1);
  }
  WriteWideAscii(Tree.writer, "\"");
}

// "=hex(type):" and the data's bytes, two hexadecimal digits each,
// separated by commas, continued on lines of their own as regedit does.
void WriteValueData(unsigned long type, const unsigned char* data, unsigned long size, int column) {
  char text[32];
  std::snprintf(text, sizeof text, "=hex(%lx):", type);
  WriteWideAscii(Tree.writer, text);
  column += static_cast<int>(std::strlen(text));
  for (unsigned long i = 0; i < size; ++i) {
    if (i > 0) {
      WriteWideAscii(Tree.writer, ",");
      column += 1;
      if (column >= HEX_LINE_END) {
        WriteWideAscii(Tree.writer, "\\\r\n  ");
        column = 2;
      }
    }
    std::snprintf(text, sizeof text, "%02x", data[i]);
    WriteWideAscii(Tree.writer, text);
    column += 2;
  }
  WriteWideAscii(Tree.writer, "\r\n");
}

// Reads value index of key into the digest; when the walk writes, writes
// its line. WALK_DONE past the last; stopped when it cannot be read or
// carried. The key's longest name and data fit the buffers when it was
// visited: a value that no longer fits is a change.
WalkResult ReadValue(os::KeyHandle key, unsigned long index) {
  unsigned long nameLength = os::kValueNameSize, type = 0, size = VALUE_DATA_SIZE;
  long* error = &Tree.item->error;
  *error = os::ReadValueAt(key, index, ValueName, &nameLength, &type, ValueData, &size);
  if (*error == os::kErrorNoMoreItems) return WALK_DONE;
  if (*error == os::kErrorMoreData) return Stop(ITEM_CHANGED);
  if (*error != os::kErrorSuccess) return Stop(FailedOrChanged(*error));
  if (HoldsWideC0Control(ValueName, nameLength)) return Stop(ITEM_BAD_VALUE);
  DigestNumber(nameLength);
  Digest(ValueName, nameLength * sizeof(char16_t));
  DigestNumber(type);
  DigestNumber(size);
  Digest(ValueData, size);
  if (Tree.writer != nullptr) {
    WriteValueName(ValueName, nameLength);
    // A name's column counts its units and quotes; escapes are few.
    WriteValueData(type, ValueData, size, static_cast<int>(nameLength) + 2);
  }
  return WALK_ON;
}

// The key the walk stands on: what RegQueryInfoKeyW gives for it, its line
// and its values, its path and values in the digest. Stopped, ITEM_CHANGED,
// when it does not list as many values as it counted.
WalkResult VisitKey() {
  os::KeyHandle key = Tree.keys[Tree.depth];
  os::KeyInfo& info = Tree.infos[Tree.depth];
  Tree.item->error = os::QueryKeyInfo(key, &info);
  if (Tree.item->error != os::kErrorSuccess) return Stop(FailedOrChanged(Tree.item->error));
  if (info.longestName >= os::kValueNameSize || info.longestData > VALUE_DATA_SIZE) {
    return Stop(ITEM_TOO_LARGE);
  }
  DigestNumber(Tree.ends[Tree.depth]);
  Digest(Tree.path, Tree.ends[Tree.depth] * sizeof(char16_t));
  if (Tree.writer != nullptr) {
    WriteWideAscii(Tree.writer, "[HKEY_LOCAL_MACHINE\\");
    WriteWideUnits(Tree.writer, Tree.path, Tree.ends[Tree.depth]);
    WriteWideAscii(Tree.writer, "]\r\n");
  }
  unsigned long index = 0;
  for (;; ++index) {
    WalkResult value = ReadValue(key, index);
    if (value == WALK_DONE) break;
    if (value == WALK_STOPPED) return value;
  }
  if (index != info.values) return Stop(ITEM_CHANGED);
  if (Tree.depth == 0) Tree.item->values = index;
  if (Tree.writer != nullptr) WriteWideAscii(Tree.writer, "\r\n");
  return WALK_ON;
}

// A subkey name the saved files carry: one that keys.reg can put between
// brackets and restore.cmd can name in quotes, in the ANSI code page.
bool CanCarrySubkeyName(const char16_t* name, unsigned long length) {
  return os::WideToAnsi(name, static_cast<unsigned>(length), AnsiName, sizeof AnsiName) &&
         CanCarryKeyName(AnsiName);
}

// Whether the current key, all its subkeys listed, is as it was when it was
// visited: the same counts and time of last write, and as many subkeys
// listed as it counted.
bool KeyHeldStill() {
  os::KeyInfo now;
  const os::KeyInfo& then = Tree.infos[Tree.depth];
  Tree.item->error = os::QueryKeyInfo(Tree.keys[Tree.depth], &now);
  return Tree.item->error == os::kErrorSuccess && now.subkeys == then.subkeys &&
         now.values == then.values && now.lastWrite == then.lastWrite &&
         Tree.next[Tree.depth] == then.subkeys;
}

// Whether the subkey name just listed is the one listed before it, still in
// path (from the current key's end to its child's): a key lists each name
// once, so a name listed twice in a row means that a subkey was added before
// it while the list was read. (Windows lists subkeys in the order of their
// names' upper case, Wine in that of their lower case: only a name listed
// again is a change on both.)
bool ListedAgain(const char16_t* name, unsigned long length) {
  if (Tree.next[Tree.depth] == 0) return false;
  const unsigned start = Tree.ends[Tree.depth] + 1;
  return os::SameKeyName(Tree.path + start, Tree.ends[Tree.depth + 1] - start, name,
                         static_cast<unsigned>(length));
}

// Goes down into the next subkey of the current key and visits it, or back
// up when it has no more. WALK_DONE once the saved key has no more; stopped
// when the tree cannot be saved, among them ITEM_CHANGED when it changed
// while it was read.
WalkResult Step() {
  unsigned long length = SUBKEY_NAME_SIZE;
  long error =
      os::ReadSubkeyNameAt(Tree.keys[Tree.depth], Tree.next[Tree.depth], SubkeyName, &length);
  if (error == os::kErrorNoMoreItems) {
    if (!KeyHeldStill()) return Stop(FailedOrChanged(Tree.item->error));
    if (Tree.depth == 0) return WALK_DONE;
    os::CloseKey(Tree.keys[Tree.depth--]);
    return WALK_ON;
  }
  Tree.item->error = error;
  if (error != os::kErrorSuccess) return Stop(FailedOrChanged(error));
  if (ListedAgain(SubkeyName, length)) return Stop(ITEM_CHANGED);
  ++Tree.next[Tree.depth];
  if (Tree.depth == KEY_TREE_DEPTH) return Stop(ITEM_TOO_DEEP);
  if (!CanCarrySubkeyName(SubkeyName, length)) return Stop(ITEM_UNSAFE_BELOW);
  unsigned end = Tree.ends[Tree.depth] + 1 + static_cast<unsigned>(length);
  if (end >= KEY_TREE_PATH_SIZE) return Stop(ITEM_DEEP_PATH);
  Tree.path[Tree.ends[Tree.depth]] = u'\\';
  std::memcpy(Tree.path + Tree.ends[Tree.depth] + 1, SubkeyName, length * sizeof(char16_t));
  os::KeyHandle key = nullptr;
  Tree.item->error = os::OpenSubkeyToRead(Tree.keys[Tree.depth], SubkeyName, &key);
  // Listed, then gone: it was deleted while its parent was read.
  if (Tree.item->error == os::kErrorFileNotFound) return Stop(ITEM_CHANGED);
  if (Tree.item->error != os::kErrorSuccess) return Stop(FailedOrChanged(Tree.item->error));
  ++Tree.depth;
  Tree.keys[Tree.depth] = key;
  Tree.next[Tree.depth] = 0;
  Tree.ends[Tree.depth] = end;
  ++Tree.item->subkeys;
  return VisitKey();
}

// The whole tree below the open key Tree.keys[0], checked, and written when
// writer is set, with its digest in Tree.digest. ITEM_SAVED when the walk
// is done, the state that stopped it otherwise.
ItemState WalkTree(FileWriter* writer) {
  Tree.writer = writer;
  Tree.depth = 0;
  Tree.next[0] = 0;
  Tree.item->subkeys = 0;
  Tree.digest = DIGEST_START;
  WalkResult result = VisitKey();
  while (result == WALK_ON) result = Step();
  while (Tree.depth > 0) os::CloseKey(Tree.keys[Tree.depth--]);
  return result == WALK_DONE ? ITEM_SAVED : StoppedState;
}

// The identifier as the layouts key lists it: into item->machineName, and
// after LAYOUTS_KEY in Tree.path (Tree.ends[0] its end). ITEM_TO_SAVE when
// it is found; otherwise the state that says why it cannot be saved.
ItemState ReadSpelling(BackupItem* item) {
  unsigned length = 0;
  if (!os::AnsiToWide(LAYOUTS_KEY, Tree.path, KEY_TREE_PATH_SIZE, &length)) return ITEM_UNSAFE;
  os::KeyHandle parent = nullptr;
  item->error = os::OpenMachineKeyToRead(Tree.path, &parent);
  if (item->error != os::kErrorSuccess) return ITEM_FAILED;
  ItemState state = ITEM_NOT_LISTED;
  for (unsigned long index = 0; state == ITEM_NOT_LISTED; ++index) {
    unsigned long nameLength = SUBKEY_NAME_SIZE;
    item->error = os::ReadSubkeyNameAt(parent, index, SubkeyName, &nameLength);
    if (item->error == os::kErrorNoMoreItems) break;
    if (item->error != os::kErrorSuccess) state = ITEM_FAILED;
    char* name = item->machineName;
    if (state == ITEM_NOT_LISTED &&
        os::WideToAnsi(SubkeyName, static_cast<unsigned>(nameLength), name, FILE_PATH_SIZE) &&
        IsSameKeyName(name, item->identifier) && length + 1 + nameLength < KEY_TREE_PATH_SIZE) {
      Tree.path[length] = u'\\';
      std::memcpy(Tree.path + length + 1, SubkeyName, nameLength * sizeof(char16_t));
      Tree.ends[0] = length + 1 + static_cast<unsigned>(nameLength);
      state = ITEM_TO_SAVE;
    }
  }
  if (state != ITEM_TO_SAVE) item->machineName[0] = '\0';
  os::CloseKey(parent);
  return state;
}

// One read of the tree: checked, then written, each with its digest, which
// must be the same. A state: ITEM_CHANGED when either shows a change. What
// a write that is not saved gave is cut off keys.reg again; when that
// fails, the writer keeps its error.
ItemState ReadTree(FileWriter* writer) {
  ItemState state = WalkTree(nullptr);
  if (state != ITEM_SAVED) return state;
  const unsigned long long checked = Tree.digest;
  const unsigned long long start = WriterLength(writer);
  state = WalkTree(writer);
  if (state == ITEM_SAVED && Tree.digest != checked) state = ITEM_CHANGED;
  if (state != ITEM_SAVED && writer->error == os::kErrorSuccess) CutWriter(writer, start);
  return state;
}

}  // namespace

void SaveKeyTree(FileWriter* writer, BackupItem* item) {
  char16_t wideKey[KEY_PATH_SIZE];
  unsigned wideLength = 0;
  if (!os::AnsiToWide(item->path, wideKey, KEY_PATH_SIZE, &wideLength)) {
    item->state = ITEM_UNSAFE;
    return;
  }
  os::KeyHandle key = nullptr;
  item->error = os::OpenMachineKeyToRead(wideKey, &key);
  if (item->error != os::kErrorSuccess) {
    item->state = item->error == os::kErrorFileNotFound ? ITEM_NOT_FOUND : ITEM_FAILED;
    return;
  }
  Tree.item = item;
  Tree.keys[0] = key;
  ItemState state = ReadSpelling(item);
  for (int read = 1; state == ITEM_TO_SAVE; ++read) {
    state = ReadTree(writer);
    if (state != ITEM_CHANGED || writer->error != os::kErrorSuccess || read == KEY_TREE_READS)
      break;
    state = ITEM_TO_SAVE;
  }
  // A change whose writing could not be cut off fails with keys.reg.
  if (state == ITEM_CHANGED && writer->error != os::kErrorSuccess) state = ITEM_FAILED;
  item->state = state;
  if (state == ITEM_FAILED && writer->error != os::kErrorSuccess) item->error = writer->error;
  if (state == ITEM_SAVED || state == ITEM_CHANGED) item->error = os::kErrorSuccess;
  os::CloseKey(key);
}
