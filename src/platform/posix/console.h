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

// Flushes standard output, then ends its open line on standard error when the
// two are one file, so that what standard error gets next (a box, a note)
// starts on a line of its own. Whoever calls it ends that line itself.
void StartErrorLine();

// Says once per process, on standard error, when the machine root does not
// exist (or cannot be named): its path and how it was chosen, and that the run
// goes on as on a machine that holds nothing. Called by each service that
// can write first, before it writes, so that the note comes before any output.
void NoteMissingMachineRoot();

// The note itself, on descriptor output; false when the root is a directory.
bool WriteMachineRootNote(int output);

}  // namespace posix
}  // namespace os

#endif  // SORVALIN_PLATFORM_POSIX_CONSOLE_H
