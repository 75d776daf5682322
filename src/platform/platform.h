// The Windows machine as Sorvalin sees it: every service the program uses,
// in 8-bit ANSI text, with Win32 semantics for sizes, cuts and result codes.
//
// One interface, several machines behind it:
//   win32/   forwards each call to the real Win32 service;
//   posix/   emulates the machine on a POSIX host, laid out like a Wine prefix;
//   double/  the test double: one scripted machine, which records every call.
//
// No code outside src/platform/ includes a system header of its own.
#ifndef SORVALIN_PLATFORM_PLATFORM_H
#define SORVALIN_PLATFORM_PLATFORM_H

#include "platform/error_codes.h"

#if defined(__GNUC__)
#define SORVALIN_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define SORVALIN_PRINTF_LIKE(f, a)
#endif

namespace os {

// The module instance of the running program (an HINSTANCE on Windows).
using ModuleInstance = const void*;

// Result codes: platform/error_codes.h.

// Buttons, as MessageBoxA returns them.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// Message-box styles.
constexpr unsigned kMbOk = 0x0;
constexpr unsigned kMbOkCancel = 0x1;
constexpr unsigned kMbButtonMask = 0xF;
constexpr unsigned kMbIconStop = 0x10;
constexpr unsigned kMbIconQuestion = 0x20;
constexpr unsigned kMbIconExclamation = 0x30;
constexpr unsigned kMbIconInformation = 0x40;
constexpr unsigned kMbIconMask = 0xF0;
constexpr unsigned kMbTopmost = 0x40000;

// GetModuleHandleA(NULL).
ModuleInstance GetProgramModule();

// GetModuleFileNameA(NULL, buffer, size): the full file name of the running
// program. Returns its length; when it does not fit, returns size and leaves
// the text cut to size - 1 characters and closed by a zero; 0 on failure.
unsigned GetProgramFileName(char* buffer, unsigned size);

// GetPrivateProfileStringA. With key null, the key names of the section, each
// closed by a zero and the list by a second zero; a list that does not fit
// returns size - 2. With a key, its value, cut to size - 1 characters. Returns
// the characters placed, without the closing zero; never writes past size.
unsigned ReadProfileString(const char* section, const char* key, const char* fallback, char* buffer,
                           unsigned size, const char* file);

// LoadStringA: text id of the program's string table, cut to size - 1
// characters and closed by a zero. Returns its length; 0 when missing or empty.
int LoadText(ModuleInstance instance, unsigned id, char* buffer, int size);

// CharToOemA: ANSI to OEM code page, character for character; destination
// holds as many characters as source.
void ConvertToOem(const char* source, char* destination);

// MessageBoxA(NULL, text, caption, style): the button pressed, or 0 (Wine: -1)
// when the box cannot be shown.
int ShowMessageBox(const char* text, const char* caption, unsigned style);

// The console title. SaveConsoleTitle reads it (GetConsoleTitleA) and returns
// its length, 0 when it cannot be read; RestoreConsoleTitle sets back what
// SaveConsoleTitle returned; SetConsoleTitleText sets a title for the run.
unsigned SaveConsoleTitle(char* buffer, unsigned size);
void RestoreConsoleTitle(const char* saved);
void SetConsoleTitleText(const char* text);

// GetSystemDirectoryA: the length of the path; when it does not fit, the size
// needed with its terminator (buffer then undefined); 0 on failure.
unsigned GetSystemDirectoryPath(char* buffer, unsigned size);

// remove(): deletes a file (DeleteFileA). 0 on success, non-zero on failure.
int RemoveFile(const char* path);

// RegDeleteKeyA(HKEY_LOCAL_MACHINE, subkey): a Win32 result code.
long DeleteMachineKey(const char* subkey);

// Formatted output to standard output, which is in text mode (each line feed
// written as CR LF), unbuffered to a console and fully buffered otherwise,
// flushed by exit.
int PrintOutput(const char* format, ...) SORVALIN_PRINTF_LIKE(1, 2);

}  // namespace os

#endif  // SORVALIN_PLATFORM_PLATFORM_H
