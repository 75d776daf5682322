// MessageBoxA as a box of text on standard error, answered on standard input.
#include "platform/posix/message_box.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/console.h"

namespace os {
namespace posix {
namespace {

constexpr size_t kAnswerSize = 64;

enum Answer { kAnswerLine, kAnswerEnd };

bool Write(int output, const char* text) { return WriteAll(output, text, std::strlen(text)); }

const char* IconOf(unsigned style) {
  switch (style & kMbIconMask) {
    case kMbIconStop:
      return "(x)";
    case kMbIconQuestion:
      return "(?)";
    case kMbIconExclamation:
      return "(!)";
    case kMbIconInformation:
      return "(i)";
    default:
      return "   ";
  }
}

bool DrawText(int output, const char* text, unsigned style) {
  if (!Write(output, IconOf(style)) || !Write(output, " ")) return false;
  for (const char* line = text;;) {
    const char* end = std::strchr(line, '\n');
    size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
    if (!WriteAll(output, line, length) || !Write(output, "\n")) return false;
    if (!end) return true;
    line = end + 1;
    if (!Write(output, "    ")) return false;
  }
}

// Reads one line; a line longer than the buffer is read whole and marked.
int ReadAnswer(int input, char* line, bool* too_long) {
  size_t used = 0;
  bool any = false;
  *too_long = false;
  for (;;) {
    char c;
    ssize_t n = read(input, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (!any) return kAnswerEnd;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (used + 1 < kAnswerSize) {
      line[used++] = c;
    } else {
      *too_long = true;
    }
  }
  if (used > 0 && line[used - 1] == '\r') --used;
  line[used] = '\0';
  return kAnswerLine;
}

bool IsWord(const char* line, const char* word) {
  for (; *line && *word; ++line, ++word) {
    char c = *line;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != *word) return false;
  }
  return *line == *word;
}

}  // namespace

int RunMessageBox(const char* text, const char* caption, unsigned style, int input, int output) {
  unsigned buttons = style & kMbButtonMask;
  if (buttons != kMbOk && buttons != kMbOkCancel) return 0;
  bool has_cancel = buttons == kMbOkCancel;
  const char* button_line = has_cancel ? "[ OK ] [ Cancel ]\n" : "[ OK ]\n";
  // On a terminal the box may follow the dots of a pass: give it a line of its own.
  if (isatty(output) && !Write(output, "\n")) return 0;
  if (!Write(output, "=== ") || !Write(output, caption ? caption : "Error") ||
      !Write(output, " ===\n") || !DrawText(output, text ? text : "", style) ||
      !Write(output, button_line)) {
    return 0;
  }
  for (;;) {
    char line[kAnswerSize];
    bool too_long;
    if (ReadAnswer(input, line, &too_long) == kAnswerEnd) return has_cancel ? kIdCancel : kIdOk;
    if (!too_long && (line[0] == '\0' || IsWord(line, "ok"))) return kIdOk;
    if (!too_long && has_cancel && IsWord(line, "cancel")) return kIdCancel;
    if (!Write(output, button_line)) return 0;
  }
}

}  // namespace posix

int ShowMessageBox(const char* text, const char* caption, unsigned style) {
  std::fflush(posix::OutputStream());
  std::fflush(stdout);
  return posix::RunMessageBox(text, caption, style, STDIN_FILENO, STDERR_FILENO);
}

}  // namespace os
