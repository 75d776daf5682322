// The console of the emulated machine: standard output in text mode, and
// writes to the host's descriptors that neither lose nor reorder bytes.
#ifndef SORVALIN_PLATFORM_POSIX_CONSOLE_H
#define SORVALIN_PLATFORM_POSIX_CONSOLE_H

#include <cstddef>
#include <cstdio>

namespace os {
namespace posix {

// Writes all of data to descriptor, through interruptions and short writes.
// A closed pipe fails the write instead of ending the process.
bool WriteAll(int descriptor, const char* data, size_t length);

// Standard output as the program sees it, made on first use: every line feed
// written as CR LF, unbuffered when descriptor 1 is a terminal and fully
// buffered otherwise, flushed by exit.
FILE* OutputStream();

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_CONSOLE_H
