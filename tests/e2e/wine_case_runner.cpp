// A test tool of the Windows build, never shipped: runs cases of the
// differential comparison inside a Wine prefix, setting up the registry,
// running sorvalin.exe, answering its boxes and reading the registry back, so
// that a case costs one Wine process (sorvalin.exe) besides this one instead
// of one for each key set up or read back.
//
//   wine_case_runner.exe COMMANDS RESULTS   runs the commands of a file
//   wine_case_runner.exe --serve            runs blocks of commands read from
//                                           standard input, each closed by a
//                                           line "end", until its end; the
//                                           results of each block go to
//                                           standard output
//
// One command a line, its fields separated by single spaces. Every text
// field is its bytes in hexadecimal (code page 1252, as the "A" services take
// them), "-" for the empty text:
//
//   delete-tree PATH          deletes key HKLM\PATH and all below it
//   delete-value PATH NAME    deletes one value of key HKLM\PATH
//   key PATH                  creates key HKLM\PATH and its parents
//   value PATH NAME DATA      sets a string value (the key must exist)
//   dump-tree PATH            writes the key, its subkeys and their values
//   dump-values PATH          writes the values of the key alone
//   run PROGRAM FOLDER STDOUT ANSWERS SECONDS
//                             runs PROGRAM in FOLDER, its standard output
//                             into the file STDOUT, and presses the buttons
//                             of its message boxes in order: ANSWERS is one
//                             letter a box, o for OK, c for Cancel ("-" for
//                             none); a box beyond them is closed as by its
//                             close button. Its standard error is this
//                             tool's; Wine's relay trace of it lands there
//                             too, on the Unix standard error that the
//                             program's process inherits from this one
//   run-line LINE FOLDER STDOUT ANSWERS SECONDS
//                             the same with a whole command line, such as
//                             cmd.exe /c BATCH; the boxes of any process
//                             are pressed, those of the programs it starts
//
// The results, in the order of the commands:
//
//   tree PATH | values PATH   a dump follows...
//   key SUBPATH               ...one line a key, "-" for the dumped key
//   value SUBPATH NAME TYPE DATA
//   missing PATH              ...or the key does not exist
//   box INDEX ok|cancel|close CAPTION TEXT STYLE
//                             a box found and answered, with the caption and
//                             message its window shows and the style bits it
//                             tells (buttons, icon, MB_TOPMOST), in hexadecimal
//   status CODE               the program's exit status
//   fault TEXT                a fault of the rig, not of the program: the
//                             program did not start, a box did not close,
//                             the run did not end in time, a command was
//                             malformed
//   done                      the last line, once every command ran
//
// Only a command file that cannot be read ends the tool early (status 2).
#define _WIN32_WINNT 0x0601
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int kFieldSize = 2048;
const int kLineSize = 4 * kFieldSize + 64;
const int kMaxBoxes = 16;
const char kBoxClass[] = "#32770";

struct Field {
  char text[kFieldSize];
  int length;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the field that starts at *cursor, up to the next space or the end
// of the line, and moves *cursor past it and its space.
bool ReadField(const char** cursor, Field* field) {
  const char* p = *cursor;
  field->length = 0;
  if (p[0] == '-' && (p[1] == ' ' || p[1] == '\0')) {
    p += 1;
  } else {
    while (*p != ' ' && *p != '\0') {
      int high = HexValue(p[0]);
      int low = high < 0 ? -1 : HexValue(p[1]);
      if (low < 0 || field->length >= kFieldSize - 1) return false;
      field->text[field->length++] = static_cast<char>(high * 16 + low);
      p += 2;
    }
  }
  field->text[field->length] = '\0';
  if (*p == ' ') ++p;
  *cursor = p;
  return true;
}

// A field that is plain text, not hexadecimal.
bool ReadWord(const char** cursor, char* word, int size) {
  int length = 0;
  const char* p = *cursor;
  while (*p != ' ' && *p != '\0') {
    if (length >= size - 1) return false;
    word[length++] = *p++;
  }
  word[length] = '\0';
  if (*p == ' ') ++p;
  *cursor = p;
  return length > 0;
}

void WriteHex(FILE* out, const char* bytes, int length) {
  if (length == 0) {
    std::fputc('-', out);
    return;
  }
  for (int i = 0; i < length; ++i) {
    std::fprintf(out, "%02x", static_cast<unsigned char>(bytes[i]));
  }
}

void WriteLine(FILE* out, const char* what, const char* text) {
  std::fprintf(out, "%s ", what);
  WriteHex(out, text, static_cast<int>(std::strlen(text)));
  std::fputc('\n', out);
}

void WriteFault(FILE* out, const char* what, unsigned long code) {
  std::fprintf(out, "fault %s (%lu)\n", what, code);
}

void CreateKey(FILE* out, const char* path) {
  HKEY key;
  LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &key, nullptr);
  if (result != ERROR_SUCCESS) {
    WriteFault(out, "RegCreateKeyExA failed", result);
    return;
  }
  RegCloseKey(key);
}

void SetValue(FILE* out, const char* path, const Field& name, const Field& data) {
  HKEY key;
  LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_SET_VALUE, &key);
  if (result == ERROR_SUCCESS) {
    result = RegSetValueExA(key, name.text, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.text),
                            data.length + 1);
    RegCloseKey(key);
  }
  if (result != ERROR_SUCCESS) WriteFault(out, "RegSetValueExA failed", result);
}

void DeleteValue(const char* path, const char* name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

// The values of an open key, each as a "value" line under subpath.
void DumpValues(FILE* out, HKEY key, const char* subpath) {
  for (DWORD index = 0;; ++index) {
    char name[kFieldSize];
    BYTE data[kFieldSize];
    DWORD name_size = sizeof name, data_size = sizeof data, type = 0;
    LONG result = RegEnumValueA(key, index, name, &name_size, nullptr, &type, data, &data_size);
    if (result == ERROR_NO_MORE_ITEMS) return;
    if (result != ERROR_SUCCESS) {
      WriteFault(out, "RegEnumValueA failed", result);
      return;
    }
    // A string's data closes with its zero, which is not part of the text.
    int length = static_cast<int>(data_size);
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && length > 0 && data[length - 1] == 0) --length;
    std::fputs("value ", out);
    WriteHex(out, subpath, static_cast<int>(std::strlen(subpath)));
    std::fputc(' ', out);
    WriteHex(out, name, static_cast<int>(name_size));
    std::fprintf(out, " %lu ", type);
    WriteHex(out, reinterpret_cast<const char*>(data), length);
    std::fputc('\n', out);
  }
}

// The key at path (below HKLM), and below it each subkey, depth first.
void DumpTree(FILE* out, const char* path, const char* subpath, int depth) {
  HKEY key;
  if (depth > 32 || RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    WriteFault(out, "a key of the tree cannot be opened", depth);
    return;
  }
  WriteLine(out, "key", subpath);
  DumpValues(out, key, subpath);
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD name_size = sizeof name;
    LONG result = RegEnumKeyExA(key, index, name, &name_size, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    char child[kFieldSize], child_subpath[kFieldSize];
    int written = std::snprintf(child, sizeof child, "%s\\%s", path, name);
    int sub_written =
        *subpath ? std::snprintf(child_subpath, sizeof child_subpath, "%s\\%s", subpath, name)
                 : std::snprintf(child_subpath, sizeof child_subpath, "%s", name);
    if (result != ERROR_SUCCESS || written < 0 || written >= kFieldSize || sub_written < 0 ||
        sub_written >= kFieldSize) {
      WriteFault(out, "a subkey cannot be listed", result);
      break;
    }
    DumpTree(out, child, child_subpath, depth + 1);
  }
  RegCloseKey(key);
}

void Dump(FILE* out, const char* path, bool tree) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    WriteLine(out, "missing", path);
    return;
  }
  WriteLine(out, tree ? "tree" : "values", path);
  if (tree) {
    DumpTree(out, path, "", 0);
  } else {
    WriteLine(out, "key", "");
    DumpValues(out, key, "");
  }
  RegCloseKey(key);
}

struct BoxSearch {
  DWORD process;
  HWND seen[kMaxBoxes];
  int seen_count;
  HWND found;
};

// A shown message box of the process that has not been answered yet.
BOOL CALLBACK LookForBox(HWND window, LPARAM data) {
  BoxSearch* search = reinterpret_cast<BoxSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if ((search->process != 0 && owner != search->process) || !IsWindowVisible(window)) return TRUE;
  char name[sizeof kBoxClass + 1];
  if (GetClassNameA(window, name, sizeof name) == 0 || std::strcmp(name, kBoxClass) != 0) {
    return TRUE;
  }
  for (int i = 0; i < search->seen_count; ++i) {
    if (search->seen[i] == window) return TRUE;
  }
  search->found = window;
  return FALSE;
}

struct BoxParts {
  char text[kFieldSize];
  HICON icon;
};

// A static control of a box: its icon, or the first text, the message.
BOOL CALLBACK ReadBoxPart(HWND control, LPARAM data) {
  BoxParts* parts = reinterpret_cast<BoxParts*>(data);
  char name[16];
  if (GetClassNameA(control, name, sizeof name) == 0 || lstrcmpiA(name, "Static") != 0) {
    return TRUE;
  }
  if ((GetWindowLongA(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
    parts->icon = reinterpret_cast<HICON>(SendMessageA(control, STM_GETICON, 0, 0));
  } else if (parts->text[0] == '\0') {
    GetWindowTextA(control, parts->text, sizeof parts->text);
  }
  return TRUE;
}

// The style bits that a shown box tells: its buttons, its icon (which of the
// system's own it shows) and whether it stays on top.
unsigned long BoxStyle(HWND box, HICON icon) {
  struct SystemIcon {
    LPCSTR name;
    unsigned long style;
  };
  const SystemIcon icons[] = {{IDI_HAND, MB_ICONSTOP},
                              {IDI_QUESTION, MB_ICONQUESTION},
                              {IDI_EXCLAMATION, MB_ICONEXCLAMATION},
                              {IDI_ASTERISK, MB_ICONINFORMATION}};
  unsigned long style = GetDlgItem(box, IDCANCEL) ? MB_OKCANCEL : MB_OK;
  for (const SystemIcon& system : icons) {
    if (icon && icon == LoadIconA(nullptr, system.name)) style |= system.style;
  }
  if (GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) style |= MB_TOPMOST;
  return style;
}

// The line of a box found: its index, the answer, and what its window shows.
void WriteBox(FILE* out, HWND box, int index, int button) {
  BoxParts parts = {};
  EnumChildWindows(box, ReadBoxPart, reinterpret_cast<LPARAM>(&parts));
  char caption[kFieldSize];
  int length = GetWindowTextA(box, caption, sizeof caption);
  std::fprintf(out, "box %d %s ", index, button == IDOK ? "ok" : button ? "cancel" : "close");
  WriteHex(out, caption, length);
  std::fputc(' ', out);
  WriteHex(out, parts.text, static_cast<int>(std::strlen(parts.text)));
  std::fprintf(out, " %lx\n", BoxStyle(box, parts.icon));
}

// Presses a button of the box (or its close button, for button 0) until the
// box is gone; false when it stays up.
bool Answer(HANDLE process, HWND box, int button) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (button == 0) {
      PostMessageA(box, WM_CLOSE, 0, 0);
    } else {
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
    }
    for (int wait = 0; wait < 300; ++wait) {
      if (!IsWindow(box) || !IsWindowVisible(box)) return true;
      if (WaitForSingleObject(process, 10) == WAIT_OBJECT_0) return true;
    }
  }
  return false;
}

HANDLE OpenForChild(const char* path, bool write) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA(path, write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Answers the boxes of the running program until it ends or time is up.
// A process id of 0 takes the boxes of any process, such as those of a
// program that a command interpreter runs.
void AnswerBoxes(FILE* out, HANDLE process, DWORD id, const char* answers, DWORD seconds) {
  BoxSearch search = {};
  search.process = id;
  DWORD started = GetTickCount();
  int count = std::strcmp(answers, "-") == 0 ? 0 : static_cast<int>(std::strlen(answers));
  while (WaitForSingleObject(process, 5) == WAIT_TIMEOUT) {
    if (GetTickCount() - started > seconds * 1000) {
      WriteFault(out, "the program was still running at the time limit", seconds);
      TerminateProcess(process, 255);
      WaitForSingleObject(process, INFINITE);
      return;
    }
    search.found = nullptr;
    EnumWindows(LookForBox, reinterpret_cast<LPARAM>(&search));
    if (!search.found || search.seen_count >= kMaxBoxes) continue;
    int index = search.seen_count;
    search.seen[search.seen_count++] = search.found;
    char answer = index < count ? answers[index] : '\0';
    int button = answer == 'o' ? IDOK : answer == 'c' ? IDCANCEL : 0;
    WriteBox(out, search.found, index, button);
    if (!Answer(process, search.found, button)) {
      WriteFault(out, "a box did not close when its button was pressed", index);
      TerminateProcess(process, 255);
      WaitForSingleObject(process, INFINITE);
      return;
    }
  }
}

void Run(FILE* out, const char* program, bool whole_line, const char* folder,
         const char* stdout_path, const char* answers, DWORD seconds) {
  HANDLE input = OpenForChild("NUL", false);
  HANDLE output = OpenForChild(stdout_path, true);
  char command[kFieldSize + 2];
  std::snprintf(command, sizeof command, whole_line ? "%s" : "\"%s\"", program);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child = {};
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE) {
    WriteFault(out, "the program's standard files cannot be opened", GetLastError());
  } else if (!CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, folder, &startup,
                             &child)) {
    WriteFault(out, "CreateProcessA failed", GetLastError());
  } else {
    AnswerBoxes(out, child.hProcess, whole_line ? 0 : child.dwProcessId, answers, seconds);
    DWORD status = 0;
    GetExitCodeProcess(child.hProcess, &status);
    std::fprintf(out, "status %lu\n", status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  const HANDLE files[] = {input, output};
  for (HANDLE h : files) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
}

bool RunCommand(FILE* out, const char* line) {
  char verb[16], answers[kMaxBoxes + 1], seconds[8];
  Field a, b, c;
  const char* p = line;
  if (!ReadWord(&p, verb, sizeof verb)) return false;
  bool whole_line = std::strcmp(verb, "run-line") == 0;
  if (whole_line || std::strcmp(verb, "run") == 0) {
    if (!ReadField(&p, &a) || !ReadField(&p, &b) || !ReadField(&p, &c) ||
        !ReadWord(&p, answers, sizeof answers) || !ReadWord(&p, seconds, sizeof seconds)) {
      return false;
    }
    Run(out, a.text, whole_line, b.text, c.text, answers, std::strtoul(seconds, nullptr, 10));
    return true;
  }
  if (!ReadField(&p, &a)) return false;
  if (std::strcmp(verb, "delete-tree") == 0) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, a.text);
  } else if (std::strcmp(verb, "delete-value") == 0 && ReadField(&p, &b)) {
    DeleteValue(a.text, b.text);
  } else if (std::strcmp(verb, "key") == 0) {
    CreateKey(out, a.text);
  } else if (std::strcmp(verb, "value") == 0 && ReadField(&p, &b) && ReadField(&p, &c)) {
    SetValue(out, a.text, b, c);
  } else if (std::strcmp(verb, "dump-tree") == 0 || std::strcmp(verb, "dump-values") == 0) {
    Dump(out, a.text, verb[5] == 't');
  } else {
    return false;
  }
  return true;
}

// Runs command lines up to the end of input, or in a served block up to a
// line "end"; false at the end of input.
bool RunBlock(FILE* in, FILE* out) {
  static char line[kLineSize];
  while (std::fgets(line, sizeof line, in)) {
    size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] != '\n' && !std::feof(in)) {
      WriteFault(out, "a command line is too long", length);
      while (std::fgets(line, sizeof line, in) && line[std::strlen(line) - 1] != '\n') {
      }
      continue;
    }
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = 0;
    if (std::strcmp(line, "end") == 0) return true;
    if (length > 0 && !RunCommand(out, line)) WriteFault(out, "a malformed command", length);
    std::fflush(out);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  bool serve = argc == 2 && std::strcmp(argv[1], "--serve") == 0;
  if (argc != 3 && !serve) {
    std::fprintf(stderr, "usage: wine_case_runner COMMANDS RESULTS | --serve\n");
    return 2;
  }
  FILE* in = serve ? stdin : std::fopen(argv[1], "rb");
  FILE* out = serve ? stdout : std::fopen(argv[2], "wb");
  if (!in || !out) {
    std::fprintf(stderr, "wine_case_runner: cannot open %s or %s\n", argv[1], argv[2]);
    return 2;
  }
  // The program's relay trace, on its standard error, records each
  // MessageBoxA call as the program made it.
  SetEnvironmentVariableA("WINEDEBUG", "-all,+relay");
  bool more = true;
  while (more) {
    more = RunBlock(in, out) && serve;
    std::fputs("done\n", out);
    std::fflush(out);
  }
  return out == stdout || std::fclose(out) == 0 ? 0 : 2;
}
