// The Windows form of host paths the machine reports.
#ifndef SORVALIN_PLATFORM_POSIX_MODULE_H
#define SORVALIN_PLATFORM_POSIX_MODULE_H

namespace os {
namespace posix {

// GetModuleFileNameA for a host path: "Z:" and the path with '\' for '/',
// its UTF-8 mapped to ANSI. Cut as Windows cuts (size returned, text cut to
// size - 1 and closed by a zero); 0 and an empty text for a path holding '\'.
unsigned WindowsNameOfHostPath(const char* host, char* buffer, unsigned size);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_MODULE_H
