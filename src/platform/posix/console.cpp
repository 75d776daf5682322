// Standard output, the console title, and the note on a missing machine root.
//
// The title stands in for the console window's: on a terminal the xterm
// sequences set it (OSC 0) and keep the one before on the terminal's title
// stack (CSI 22;0t pushes, CSI 23;0t pops), as the title cannot be read back.
// Redirected output receives none of them.
#include "platform/posix/console.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/codepage.h"
#include "platform/posix/machine.h"

namespace os {
namespace posix {
namespace {

FILE* outputStream;
bool titlePushed;
bool rootNoted;
// Whether standard output's last byte left a line open (the title's
// sequences, which move no cursor, aside).
bool lineOpen;

// The stream's write function: text mode, LF out as CR LF.
ssize_t WriteText(void*, const char* data, size_t length) {
  if (length == 0) return 0;
  lineOpen = data[length - 1] != '\n';
  char translated[1024] = {};
  size_t used = 0, done = 0;
  for (size_t i = 0; i < length; ++i) {
    if (used + 2 > sizeof translated) {
      if (!WriteAll(STDOUT_FILENO, translated, used)) return done ? static_cast<ssize_t>(done) : -1;
      used = 0;
      done = i;
    }
    if (data[i] == '\n') translated[used++] = '\r';
    translated[used++] = data[i];
  }
  if (!WriteAll(STDOUT_FILENO, translated, used)) return done ? static_cast<ssize_t>(done) : -1;
  return static_cast<ssize_t>(length);
}

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void WriteTitleSequence(const char* sequence) {
  FILE* stream = OutputStream();
  bool wasOpen = lineOpen;
  std::fputs(sequence, stream);
  std::fflush(stream);
  lineOpen = wasOpen;
}

// Whether standard output and standard error are one file (one terminal, one
// pipe), so that their lines meet.
bool ErrorSharesOutput() {
  struct stat output, error;
  if (fstat(STDOUT_FILENO, &output) != 0 || fstat(STDERR_FILENO, &error) != 0) return false;
  return output.st_dev == error.st_dev && output.st_ino == error.st_ino;
}

}  // namespace

// A write that fails fails as on Windows, unreported, and the run goes on:
// neither a closed pipe (SIGPIPE) nor a file grown past the size limit
// (SIGXFSZ) ends it.
bool WriteAll(int descriptor, const char* data, size_t length) {
  struct sigaction ignore, savedPipe, savedSize;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &savedPipe);
  sigaction(SIGXFSZ, &ignore, &savedSize);
  bool written = true;
  while (length > 0) {
    ssize_t n = write(descriptor, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      written = false;
      break;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  sigaction(SIGXFSZ, &savedSize, nullptr);
  sigaction(SIGPIPE, &savedPipe, nullptr);
  return written;
}

bool WriteMachineRootNote(int output) {
  char root[kHostPathSize];
  const char* named = std::getenv("SORVALIN_MACHINE_ROOT");
  const char* how = named && *named ? " (named by SORVALIN_MACHINE_ROOT)"
                                    : " (the default, as SORVALIN_MACHINE_ROOT is unset or empty)";
  if (!GetMachineRoot(root, sizeof root)) {
    const char* note =
        named && *named ? "sorvalin: the machine root named by SORVALIN_MACHINE_ROOT is too long;"
                          " running as on an empty machine\n"
                        : "sorvalin: no machine root: neither SORVALIN_MACHINE_ROOT nor HOME is"
                          " set; running as on an empty machine\n";
    WriteAll(output, note, std::strlen(note));
    return true;
  }
  struct stat info;
  bool exists = stat(root, &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return false;
  const char* parts[] = {"sorvalin: the machine root ", root,
                         exists ? " is not a directory" : " does not exist", how,
                         "; running as on an empty machine\n"};
  for (const char* part : parts) WriteAll(output, part, std::strlen(part));
  return true;
}

void NoteMissingMachineRoot() {
  if (rootNoted) return;
  rootNoted = true;
  WriteMachineRootNote(STDERR_FILENO);
}

void StartErrorLine() {
  std::fflush(OutputStream());
  if (lineOpen && ErrorSharesOutput()) WriteAll(STDERR_FILENO, "\n", 1);
  lineOpen = false;
}

FILE* OutputStream() {
  if (outputStream) return outputStream;
  cookie_io_functions_t functions;
  std::memset(&functions, 0, sizeof functions);
  functions.write = WriteText;
  outputStream = fopencookie(nullptr, "w", functions);
  if (!outputStream) return stdout;
  setvbuf(outputStream, nullptr, OutputIsTerminal() ? _IONBF : _IOFBF, BUFSIZ);
  return outputStream;
}

}  // namespace posix

int PrintOutput(const char* format, ...) {
  posix::NoteMissingMachineRoot();
  va_list arguments;
  va_start(arguments, format);
  int written = std::vfprintf(posix::OutputStream(), format, arguments);
  va_end(arguments);
  return written;
}

unsigned SaveConsoleTitle(char* buffer, unsigned size) {
  posix::NoteMissingMachineRoot();
  if (buffer && size > 0) buffer[0] = '\0';
  if (!posix::OutputIsTerminal()) return 0;
  posix::WriteTitleSequence("\x1b[22;0t");
  posix::titlePushed = true;
  return 0;
}

void RestoreConsoleTitle(const char*) {
  if (!posix::titlePushed || !posix::OutputIsTerminal()) return;
  posix::WriteTitleSequence("\x1b[23;0t");
  posix::titlePushed = false;
}

// The title is console (OEM) text; the terminal gets it as UTF-8, with
// control characters dropped so that it cannot end the sequence early.
void SetConsoleTitleText(const char* text) {
  posix::NoteMissingMachineRoot();
  if (!text || !posix::OutputIsTerminal()) return;
  char sequence[512] = "\x1b]0;";
  size_t used = std::strlen(sequence);
  for (const char* p = text; *p && used + 5 < sizeof sequence; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) continue;
    used += posix::EncodeUtf8(posix::OemToUnicode(c), sequence + used);
  }
  sequence[used++] = '\a';
  sequence[used] = '\0';
  posix::WriteTitleSequence(sequence);
}

}  // namespace os
