// The running program as the machine sees it: its module, its file name and
// the system directory.
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/posix/codepage.h"
#include "platform/posix/console.h"
#include "platform/posix/machine.h"
#include "platform/posix/module.h"
#include "platform/posix/paths.h"

namespace os {
namespace posix {
namespace {

// Whether Windows would take the ANSI component as it is: not empty, not
// ending in a dot or a space (Windows drops them) and no device name.
bool IsFaithfulComponent(const char* component, size_t length) {
  if (length == 0) return false;
  char last = component[length - 1];
  return last != '.' && last != ' ' && !IsDosDeviceName(component);
}

// Whether the absolute host path names, in its Windows form, the same file:
// each character is in code page 1252 itself (no best fit) and each
// component is faithful.
bool HasWindowsForm(const char* host) {
  if (host[0] != '/') return false;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(host);
  size_t length = std::strlen(host);
  char component[kHostPathSize];
  size_t used = 0;
  for (size_t i = 1; i <= length;) {
    if (i == length || host[i] == '/') {
      component[used] = '\0';
      if (!IsFaithfulComponent(component, used)) return false;
      used = 0;
      ++i;
      continue;
    }
    size_t step;
    unsigned code = DecodeUtf8(text + i, length - i, &step);
    unsigned char ansi = UnicodeToAnsi(code);
    if (AnsiToUnicode(ansi) != code || !IsNameCharacter(ansi)) return false;
    if (used + 1 >= sizeof component) return false;
    component[used++] = static_cast<char>(ansi);
    i += step;
  }
  return true;
}

// The answer for a name that does not fit: the buffer's size, with as much
// of the name as the buffer holds, closed by a zero.
unsigned AnswerCut(const char* name, char* buffer, unsigned size) {
  size_t length = std::strlen(name);
  if (length > size - 1) length = size - 1;
  std::memcpy(buffer, name, length);
  buffer[length] = '\0';
  return size;
}

bool programNoted;

}  // namespace

bool WriteProgramPathNote(const char* host, int output) {
  if (host[0] != '/' || HasWindowsForm(host)) return false;
  // The folder, or the program's path when the folder has a form (or is
  // too long to be named apart).
  char folder[kHostPathSize];
  size_t length = std::strlen(host);
  bool folderNamed = false;
  if (length < sizeof folder) {
    std::memcpy(folder, host, length + 1);
    char* lastSlash = std::strrchr(folder, '/');
    if (lastSlash != folder) {
      *lastSlash = '\0';
      folderNamed = !HasWindowsForm(folder);
    }
  }
  const char* parts[] = {
      folderNamed ? "sorvalin: the program's folder " : "sorvalin: the program ",
      folderNamed ? folder : host,
      " has no faithful Windows form (it holds a \\, a name that ends in a dot or a space, a"
      " device name or a character outside code page 1252); the program is told that its file"
      " name does not fit\n"};
  for (const char* part : parts) WriteAll(output, part, std::strlen(part));
  return true;
}

unsigned WindowsNameOfHostPath(const char* host, char* buffer, unsigned size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  char name[kHostPathSize + 2] = "Z:";
  if (host[0] != '/' || !Utf8ToAnsi(host, name + 2, sizeof name - 2)) name[0] = '\0';
  for (char* p = name; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  if (!HasWindowsForm(host)) return AnswerCut(name, buffer, size);
  size_t length = std::strlen(name);
  if (length >= size) return AnswerCut(name, buffer, size);
  std::memcpy(buffer, name, length + 1);
  return static_cast<unsigned>(length);
}

}  // namespace posix

ModuleInstance GetProgramModule() {
  static const char kModule = 0;
  return &kModule;
}

// A file name that cannot be read, or may have been cut, is answered as one
// that did not fit: never 0, which would send a caller to the current
// directory.
unsigned GetProgramFileName(char* buffer, unsigned size) {
  char host[posix::kHostPathSize];
  ssize_t length = readlink("/proc/self/exe", host, sizeof host);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof host)
    host[0] = '\0';
  else
    host[length] = '\0';
  if (!posix::programNoted && host[0] == '/' && !posix::HasWindowsForm(host)) {
    posix::programNoted = true;
    posix::NoteMissingMachineRoot();
    posix::StartErrorLine();
    posix::WriteProgramPathNote(host, STDERR_FILENO);
  }
  return posix::WindowsNameOfHostPath(host, buffer, size);
}

unsigned GetSystemDirectoryPath(char* buffer, unsigned size) {
  static const char kSystemDirectory[] = "C:\\windows\\system32";
  const unsigned length = sizeof kSystemDirectory - 1;
  if (!buffer || size <= length) return length + 1;
  std::memcpy(buffer, kSystemDirectory, length + 1);
  return length;
}

}  // namespace os
