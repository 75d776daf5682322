// The Windows form of host paths the machine reports.
#ifndef SORVALIN_PLATFORM_POSIX_MODULE_H
#define SORVALIN_PLATFORM_POSIX_MODULE_H

namespace os {
namespace posix {

// GetModuleFileNameA for an absolute host path: "Z:" and the path with '\'
// for '/', its UTF-8 mapped to ANSI. Cut as Windows cuts: when it does not
// fit, size is returned, the text cut to size - 1 and closed by a zero. A path
// whose Windows form would name another file is answered the same way, as a
// name that did not fit: one holding a '\' or another character no Windows
// name holds, a character outside code page 1252 (its best fit included) or
// ill-formed UTF-8, a component ending in a dot or a space, or a device name
// (NUL, COM1.txt, ...). 0 only for a buffer of no size.
unsigned WindowsNameOfHostPath(const char* host, char* buffer, unsigned size);

// Says, on descriptor output, that the program's absolute host path has no
// faithful Windows form, naming its folder (or the path, when the folder has
// one); false, writing nothing, when it has one or is not absolute.
// GetProgramFileName says it once per process on standard error, as the note
// on a missing machine root is said.
bool WriteProgramPathNote(const char* host, int output);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_MODULE_H
