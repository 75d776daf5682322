// The checks before sorvalin.exe runs (backup/checks_before_run.h). A file
// name is compared as Windows compares them (IsSameFileName), a "Layout
// File" that holds a path by its last part; a key name as the registry
// compares them (IsSameKeyName). A read that fails for another reason than
// that the thing is not there is a check that could not be made, and says
// so on a WARNING line of its own.
#include "backup/checks_before_run.h"

#include <cstdio>
#include <cstring>

#include "backup/backup_files.h"
#include "backup/list.h"
#include "backup/names.h"
#include "backup/plan.h"
#include "backup/shown_text.h"
#include "backup/text.h"
#include "platform/backup_platform.h"

namespace {

const char HEADING[] = "Checks before sorvalin.exe runs:";
const char ALL_PASSED[] = "Every check passed.";
const char16_t LAYOUT_FILE[] = u"Layout File";
const char16_t LAYOUT_TEXT[] = u"Layout Text";
const char16_t WINDOWS_COMPANY[] = u"Microsoft Corporation";
const char16_t WINDOWS_PRODUCT[] = u"Windows";

constexpr unsigned CHECK_LINE_SIZE = LINE_TEXT_SIZE;
// A key's name, with its terminator: the registry's longest is 255.
constexpr unsigned long NAME_SIZE = 256;
// A value's text, or a version resource's, with its terminator.
constexpr unsigned VALUE_UNITS = 1024;

struct CheckState {
  int warnings;
  bool layoutsUnread;     // which layouts use the DLLs could not be checked, and was said so
  bool wow64FolderShown;  // the 32-bit folder that could not be read was said so
};
CheckState State;

// Every line of a finding passes here, and is counted.
struct CountingSink {
  LineSink outer;
  int count;
};
void CountLine(const char* line, void* context) {
  CountingSink* counting = static_cast<CountingSink*>(context);
  ++counting->count;
  counting->outer.emit(line, counting->outer.context);
}

// A string value of key into text (VALUE_UNITS), its length in *length: a
// result code, kErrorFileNotFound when there is none, or it is no text.
long ReadText(os::KeyHandle key, const char16_t* name, char16_t* text, unsigned long* length) {
  unsigned long type = 0;
  unsigned long size = (VALUE_UNITS - 1) * sizeof(char16_t);
  long error = os::ReadValueNamed(key, name, &type, reinterpret_cast<unsigned char*>(text), &size);
  if (error != os::kErrorSuccess) return error;
  if (type != os::kRegSz && type != os::kRegExpandSz) return os::kErrorFileNotFound;
  *length = WideLength(text, size / sizeof(char16_t));
  text[*length] = u'\0';
  return os::kErrorSuccess;
}

// Whether the "Layout File" value (length units) names the DLL of entry
// i: by its last part, as Tembrisk.inf names the DLL or as its folder
// lists it.
bool NamesEntryFile(int i, const char16_t* value, unsigned long length) {
  unsigned long start = length;
  while (start > 0 && value[start - 1] != u'\\' && value[start - 1] != u'/') --start;
  char part[FILE_PATH_SIZE];
  if (!os::WideToAnsi(value + start, static_cast<unsigned>(length - start), part, sizeof part)) {
    return false;
  }
  if (IsSameFileName(part, KeyboardFileTable.names[i])) return true;
  int handler = i;
  while (Plan.files[handler].state == ITEM_SAME_AS) handler = Plan.files[handler].sameAs;
  const char* listed = Plan.files[handler].machineName;
  return listed[0] != '\0' && IsSameFileName(part, listed);
}

// The key of an entry is one that sorvalin.exe deletes.
bool IsDeletedKey(const BackupItem& key) {
  return key.state != ITEM_NO_KEY && key.state != ITEM_LEFT_ALONE;
}

// A layout key of that name (length units) is one that sorvalin.exe deletes.
bool IsListedKeyName(const char16_t* name, unsigned long length) {
  char ansi[KEY_PATH_SIZE];
  if (!os::WideToAnsi(name, static_cast<unsigned>(length), ansi, sizeof ansi)) return false;
  for (int j = 0; j < KeyboardFileTable.count; ++j) {
    if (IsDeletedKey(Plan.keys[j]) && IsSameKeyName(Plan.keys[j].identifier, ansi)) return true;
  }
  return false;
}

// The line of a layout whose "Layout File" names the DLL of entry i.
void EmitSharedFile(const LineSink& sink, int i, os::KeyHandle key, const char16_t* name,
                    unsigned long length) {
  char16_t text[VALUE_UNITS];
  unsigned long textLength = 0;
  long error = ReadText(key, LAYOUT_TEXT, text, &textLength);
  char shown[SHOWN_TEXT_SIZE];
  char described[ERROR_SHOWN_SIZE + 64] = "(no \"Layout Text\")";
  if (error == os::kErrorSuccess) {
    ShowWide(shown, text, textLength);
    std::snprintf(described, sizeof described, "(\"%s\")", shown);
  } else if (error != os::kErrorFileNotFound) {
    char errorShown[ERROR_SHOWN_SIZE];
    ShowError(errorShown, error);
    std::snprintf(described, sizeof described, "(its \"Layout Text\" could not be read (%s))",
                  errorShown);
  }
  ShowWide(shown, name, length);
  EmitLine(sink, CHECK_LINE_SIZE,
           "WARNING: file <%s> is also the \"Layout File\" of key <%s\\%s> %s, which "
           "sorvalin.exe does not delete: that layout would stop working.",
           Plan.files[i].path, LAYOUTS_KEY, shown, described);
}

// The layout key name (length units) below parent, when sorvalin.exe does
// not delete it, and its "Layout File" names the DLL of entry i: a line. A
// result code.
long CheckLayout(const LineSink& sink, int i, os::KeyHandle parent, const char16_t* name,
                 unsigned long length) {
  if (IsListedKeyName(name, length)) return os::kErrorSuccess;
  os::KeyHandle key = nullptr;
  long error = os::OpenSubkeyToRead(parent, name, &key);
  if (error == os::kErrorFileNotFound) return os::kErrorSuccess;
  if (error != os::kErrorSuccess) return error;
  char16_t file[VALUE_UNITS];
  unsigned long fileLength = 0;
  error = ReadText(key, LAYOUT_FILE, file, &fileLength);
  if (error == os::kErrorSuccess && NamesEntryFile(i, file, fileLength)) {
    EmitSharedFile(sink, i, key, name, length);
  }
  os::CloseKey(key);
  return error == os::kErrorFileNotFound ? os::kErrorSuccess : error;
}

// Each layout key, in the order the keyboard layouts key lists them, that
// names the DLL of entry i. When a key cannot be read, a line says so, and
// the check is not made again.
void CheckSharedFile(const LineSink& sink, int i) {
  if (State.layoutsUnread) return;
  char16_t parentPath[KEY_PATH_SIZE];
  unsigned parentLength = 0;
  if (!os::AnsiToWide(LAYOUTS_KEY, parentPath, KEY_PATH_SIZE, &parentLength)) return;
  os::KeyHandle parent = nullptr;
  long error = os::OpenMachineKeyToRead(parentPath, &parent);
  if (error == os::kErrorFileNotFound) return;
  char16_t name[NAME_SIZE];
  unsigned long length = 0;
  for (unsigned long index = 0; error == os::kErrorSuccess; ++index) {
    length = NAME_SIZE;
    error = os::ReadSubkeyNameAt(parent, index, name, &length);
    if (error == os::kErrorNoMoreItems) {
      error = os::kErrorSuccess;
      break;
    }
    if (error != os::kErrorSuccess) length = 0;
    if (error == os::kErrorSuccess) error = CheckLayout(sink, i, parent, name, length);
  }
  if (parent != nullptr) os::CloseKey(parent);
  if (error == os::kErrorSuccess) return;
  State.layoutsUnread = true;
  char shown[SHOWN_TEXT_SIZE] = "";
  if (length > 0) ShowWide(shown, name, length);
  char errorShown[ERROR_SHOWN_SIZE];
  ShowError(errorShown, error);
  EmitLine(sink, CHECK_LINE_SIZE,
           "WARNING: could not check which layouts use these DLLs: key <%s%s%s> could not be "
           "read (%s)",
           LAYOUTS_KEY, length > 0 ? "\\" : "", shown, errorShown);
}

bool IsWindowsCompany(const char16_t* text, unsigned length) {
  unsigned expected = static_cast<unsigned>(WideLength(WINDOWS_COMPANY, VALUE_UNITS));
  return length == expected && std::memcmp(text, WINDOWS_COMPANY, length * sizeof(char16_t)) == 0;
}

bool HoldsWindows(const char16_t* text, unsigned length) {
  unsigned word = static_cast<unsigned>(WideLength(WINDOWS_PRODUCT, VALUE_UNITS));
  for (unsigned at = 0; at + word <= length; ++at) {
    if (std::memcmp(text + at, WINDOWS_PRODUCT, word * sizeof(char16_t)) == 0) return true;
  }
  return false;
}

// The DLL of entry i, when it is there, and its version resource says
// that Microsoft made it as part of Windows: a line.
void CheckWindowsFile(const LineSink& sink, int i) {
  const BackupItem& item = Plan.files[i];
  if (item.state != ITEM_SAVED && item.state != ITEM_FAILED && item.state != ITEM_TOO_LONG) return;
  char16_t path[FILE_PATH_SIZE];
  unsigned pathLength = 0;
  if (!os::AnsiToWide(item.path, path, FILE_PATH_SIZE, &pathLength)) return;
  char16_t company[VALUE_UNITS];
  char16_t product[VALUE_UNITS];
  unsigned companyLength = 0, productLength = 0;
  long error = os::ReadVersionText(path, u"CompanyName", company, VALUE_UNITS, &companyLength);
  bool windows = error == os::kErrorSuccess && IsWindowsCompany(company, companyLength);
  if (windows) {
    error = os::ReadVersionText(path, u"ProductName", product, VALUE_UNITS, &productLength);
    windows = error == os::kErrorSuccess && HoldsWindows(product, productLength);
  }
  if (error != os::kErrorSuccess && error != os::kErrorResourceTypeNotFound &&
      error != os::kErrorResourceNameNotFound) {
    char errorShown[ERROR_SHOWN_SIZE];
    ShowError(errorShown, error);
    return EmitLine(sink, CHECK_LINE_SIZE,
                    "WARNING: could not check whether file <%s> is part of Windows: its version "
                    "resource could not be read (%s)",
                    item.path, errorShown);
  }
  if (!windows) return;
  char companyShown[SHOWN_TEXT_SIZE];
  char productShown[SHOWN_TEXT_SIZE];
  ShowWide(companyShown, company, companyLength);
  ShowWide(productShown, product, productLength);
  EmitLine(sink, CHECK_LINE_SIZE,
           "WARNING: file <%s> is part of Windows: its version resource names company \"%s\" "
           "and product \"%s\".",
           item.path, companyShown, productShown);
}

// The 32-bit copy of the DLL of entry i, when there is one: what became of
// it, in the words of the list.
void CheckWow64Copy(const LineSink& sink, int i) {
  char errorShown[ERROR_SHOWN_SIZE];
  if (Plan.wow64Error != os::kErrorSuccess && !State.wow64FolderShown) {
    State.wow64FolderShown = true;
    ShowError(errorShown, Plan.wow64Error);
    EmitLine(sink, CHECK_LINE_SIZE,
             "WARNING: could not check for 32-bit copies: the 32-bit system folder could not be "
             "read (%s)",
             errorShown);
  }
  const BackupItem& item = Plan.wow64Files[i];
  if (item.state == ITEM_LEFT_ALONE) {
    ShowError(errorShown, item.error);
    return EmitLine(sink, CHECK_LINE_SIZE,
                    "WARNING: could not check for a 32-bit copy of file <%s>: its path in %s "
                    "could not be read (%s)",
                    Plan.files[i].path, Plan.wow64Directory, errorShown);
  }
  if (item.state != ITEM_SAVED && !IsNotSaved(item.state)) return;
  char words[LIST_LINE_SIZE];
  if (!FileOutcomeWords(words, item, WOW64_COPIES_FOLDER)) return;
  EmitLine(sink, CHECK_LINE_SIZE,
           "WARNING: file <%s> is a 32-bit copy, which sorvalin.exe does not delete (README.txt, "
           "step 10): %s",
           item.path, words);
}

// Whether the key of an item was found: saved, or found and not saved.
bool IsKeyThere(ItemState state) {
  return state == ITEM_SAVED || (IsNotSaved(state) && state != ITEM_UNSAFE);
}

// The key of entry i, when it is there and its "Layout File" does not
// name the DLL of its line: a line.
void CheckKeyFile(const LineSink& sink, int i) {
  const BackupItem& item = Plan.keys[i];
  if (!IsKeyThere(item.state)) return;
  const char* dll = KeyboardFileTable.names[i];
  char16_t path[KEY_PATH_SIZE];
  unsigned pathLength = 0;
  if (!os::AnsiToWide(item.path, path, KEY_PATH_SIZE, &pathLength)) return;
  os::KeyHandle key = nullptr;
  long error = os::OpenMachineKeyToRead(path, &key);
  if (error == os::kErrorFileNotFound) return;
  char16_t file[VALUE_UNITS];
  unsigned long fileLength = 0;
  const char* unread = "the key";
  if (error == os::kErrorSuccess) {
    error = ReadText(key, LAYOUT_FILE, file, &fileLength);
    os::CloseKey(key);
    unread = "its \"Layout File\"";
  }
  if (error == os::kErrorFileNotFound) {
    return EmitLine(sink, CHECK_LINE_SIZE,
                    "WARNING: key <%s> has no \"Layout File\", though its line of Tembrisk.inf "
                    "names %s.",
                    item.path, dll);
  }
  if (error != os::kErrorSuccess) {
    char errorShown[ERROR_SHOWN_SIZE];
    ShowError(errorShown, error);
    return EmitLine(sink, CHECK_LINE_SIZE,
                    "WARNING: could not check whether key <%s> names \"Layout File\" %s: %s "
                    "could not be read (%s)",
                    item.path, dll, unread, errorShown);
  }
  if (NamesEntryFile(i, file, fileLength)) return;
  char shown[SHOWN_TEXT_SIZE];
  ShowWide(shown, file, fileLength);
  EmitLine(sink, CHECK_LINE_SIZE,
           "WARNING: key <%s> names \"Layout File\" %s, not %s of its line of Tembrisk.inf.",
           item.path, shown, dll);
}

// The key of entry i, found or not, when its identifier is one of
// Windows' own layouts: a line.
void CheckKeyRange(const LineSink& sink, int i) {
  const BackupItem& item = Plan.keys[i];
  if (!IsDeletedKey(item) || item.state == ITEM_SAME_AS) return;
  if (!IsWindowsLayoutIdentifier(item.identifier)) return;
  EmitLine(sink, CHECK_LINE_SIZE,
           "WARNING: key <%s> has an identifier of Windows' own layouts (00000000 to 0FFFFFFF).",
           item.path);
}

// The DLL of entry i is one that sorvalin.exe deletes, checked on this line.
bool IsCheckedFile(int i) {
  ItemState state = Plan.files[i].state;
  return state != ITEM_LEFT_ALONE && state != ITEM_SAME_AS;
}

}  // namespace

bool IsWindowsLayoutIdentifier(const char* identifier) {
  if (std::strlen(identifier) != 8 || identifier[0] != '0') return false;
  for (int i = 0; i < 8; ++i) {
    char c = identifier[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

void ForEachCheckLine(void (*emit)(const char* line, void* context), void* context) {
  State = CheckState();
  emit("", context);
  emit(HEADING, context);
  CountingSink counting = {{emit, context}, 0};
  const LineSink sink = {CountLine, &counting};
  for (int i = 0; i < KeyboardFileTable.count; ++i) {
    if (IsCheckedFile(i)) {
      CheckSharedFile(sink, i);
      CheckWindowsFile(sink, i);
      CheckWow64Copy(sink, i);
    }
    CheckKeyFile(sink, i);
    CheckKeyRange(sink, i);
  }
  State.warnings = counting.count;
  if (State.warnings == 0) emit(ALL_PASSED, context);
}

int CheckWarningCount() { return State.warnings; }
