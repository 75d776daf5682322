// The running program as the machine sees it: its module, its file name and
// the system directory.
#include <unistd.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/posix/codepage.h"
#include "platform/posix/machine.h"
#include "platform/posix/module.h"

namespace os {
namespace posix {

unsigned WindowsNameOfHostPath(const char* host, char* buffer, unsigned size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  if (host[0] != '/' || std::strchr(host, '\\')) return 0;
  char name[kHostPathSize + 2] = "Z:";
  if (!Utf8ToAnsi(host, name + 2, sizeof name - 2)) return 0;
  for (char* p = name; *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  size_t length = std::strlen(name);
  if (length < size) {
    std::memcpy(buffer, name, length + 1);
    return static_cast<unsigned>(length);
  }
  std::memcpy(buffer, name, size - 1);
  buffer[size - 1] = '\0';
  return size;
}

}  // namespace posix

ModuleInstance GetProgramModule() {
  static const char kModule = 0;
  return &kModule;
}

unsigned GetProgramFileName(char* buffer, unsigned size) {
  char host[posix::kHostPathSize];
  ssize_t length = readlink("/proc/self/exe", host, sizeof host - 1);
  if (length <= 0) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  host[length] = '\0';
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
