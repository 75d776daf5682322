// A platform for the fuzz targets: the profile service answers with the
// emulated profile reader over bytes the target sets, the rest of the seam
// with fixed, harmless answers. It records the key-name buffer the program
// passed when it asked for a key list.
#include "fuzz_platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/profile.h"

namespace fuzz {

const char kProgramFileName[] = "C:\\Sorvalin\\sorvalin.exe";
const char kSetupFilePath[] = "C:\\Sorvalin\\Tembrisk.inf";

SetupFile setupFile;

}  // namespace fuzz

namespace os {

ModuleInstance GetProgramModule() { return &fuzz::setupFile; }

unsigned GetProgramFileName(char* buffer, unsigned size) {
  unsigned length = sizeof fuzz::kProgramFileName - 1;
  if (size == 0) return 0;
  unsigned placed = length < size ? length : size - 1;
  std::memcpy(buffer, fuzz::kProgramFileName, placed);
  buffer[placed] = '\0';
  return length < size ? length : size;
}

unsigned ReadProfileString(const char* section, const char* key, const char* fallback, char* buffer,
                           unsigned size, const char* file) {
  fuzz::SetupFile& setup = fuzz::setupFile;
  if (key == nullptr) {
    setup.keyListBuffer = buffer;
    setup.keyListSize = size;
  }
  bool ours = file != nullptr && std::strcmp(file, fuzz::kSetupFilePath) == 0;
  return posix::ReadProfileText(ours ? setup.bytes : "", ours ? setup.length : 0, section, key,
                                fallback, buffer, size);
}

int LoadText(ModuleInstance, unsigned, char* buffer, int size) {
  if (size > 0) buffer[0] = '\0';
  return 0;
}

void ConvertToOem(const char* source, char* destination) {
  std::memmove(destination, source, std::strlen(source) + 1);
}

int ShowMessageBox(const char*, const char*, unsigned) { return kIdOk; }

unsigned SaveConsoleTitle(char* buffer, unsigned size) {
  if (size > 0) buffer[0] = '\0';
  return 0;
}
void RestoreConsoleTitle(const char*) {}
void SetConsoleTitleText(const char*) {}

unsigned GetSystemDirectoryPath(char* buffer, unsigned size) {
  const char path[] = "C:\\windows\\system32";
  if (size < sizeof path) return sizeof path;
  std::memcpy(buffer, path, sizeof path);
  return sizeof path - 1;
}

int RemoveFile(const char*) { return 0; }

long DeleteMachineKey(const char*) { return kErrorSuccess; }

int PrintOutput(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  return length;
}

}  // namespace os
