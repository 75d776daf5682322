// The platform seam on Windows: each service forwards to its Win32 "A" form.
#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace os {

ModuleInstance GetProgramModule() { return GetModuleHandleA(nullptr); }

// Windows XP and Wine leave a cut name unterminated; later Windows close it.
unsigned GetProgramFileName(char* buffer, unsigned size) {
  DWORD length = GetModuleFileNameA(nullptr, buffer, size);
  // The length is returned unchanged, so a value of size or more still tells
  // LocateProgramDirectory that the path was cut.
  if (size > 0 && length >= size) buffer[size - 1] = '\0';
  return length;
}

unsigned ReadProfileString(const char* section, const char* key, const char* fallback, char* buffer,
                           unsigned size, const char* file) {
  // With a null key the buffer receives the section's key names, each closed by a zero and the
  // list by one more. A list that was cut returns size - 2, the value DropCutName tests for.
  return GetPrivateProfileStringA(section, key, fallback, buffer, size, file);
}

int LoadText(ModuleInstance instance, unsigned id, char* buffer, int size) {
  // LoadStringA takes a non-const handle, hence the cast; the module itself is not changed.
  HINSTANCE module = static_cast<HINSTANCE>(const_cast<void*>(instance));
  return LoadStringA(module, id, buffer, size);
}

void ConvertToOem(const char* source, char* destination) { CharToOemA(source, destination); }

// A box may wait for a long time, and the run may end there (a closed window, a
// sign-out): what was printed before it must already be in a redirected log.
int ShowMessageBox(const char* text, const char* caption, unsigned style) {
  std::fflush(stdout);
  return MessageBoxA(nullptr, text, caption, style);
}

unsigned SaveConsoleTitle(char* buffer, unsigned size) { return GetConsoleTitleA(buffer, size); }

void RestoreConsoleTitle(const char* saved) { SetConsoleTitleA(saved); }

void SetConsoleTitleText(const char* text) { SetConsoleTitleA(text); }

unsigned GetSystemDirectoryPath(char* buffer, unsigned size) {
  return GetSystemDirectoryA(buffer, size);
}

int PrintOutput(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // The arguments arrive as a va_list, which printf cannot take; a negative result means the
  // output failed.
  int written = std::vfprintf(stdout, format, arguments);
  va_end(arguments);
  return written;
}

}  // namespace os
