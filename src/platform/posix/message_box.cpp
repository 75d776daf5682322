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

// The line the box waits on, and what it says after a line that is no answer.
const char* PromptOf(bool has_cancel) {
  return has_cancel ? "[ OK ] [ Cancel ]  Enter = OK, type cancel = Cancel: "
                    : "[ OK ]  Enter = OK: ";
}

const char* NoAnswerOf(bool has_cancel) {
  return has_cancel ? "Not an answer: press Enter or type ok for OK, type cancel for Cancel.\n"
                    : "Not an answer: press Enter or type ok for OK.\n";
}

// The rest of the box after its first write; a write that fails is let be.
void DrawBox(int output, const char* caption, const char* text, unsigned style) {
  Write(output, caption ? caption : "Error");
  Write(output, " ===\n");
  Write(output, IconOf(style));
  Write(output, " ");
  for (const char* line = text;;) {
    const char* end = std::strchr(line, '\n');
    size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
    WriteAll(output, line, length);
    Write(output, "\n");
    if (!end) return;
    line = end + 1;
    Write(output, "    ");
  }
}

// Reads one line. It is usable when it fits the buffer and holds no control
// character, but for a CR at its end.
int ReadAnswer(int input, char* line, bool* usable) {
  size_t used = 0;
  bool any = false, carriage_return = false;
  *usable = true;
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
    if (carriage_return) *usable = false;
    carriage_return = c == '\r';
    if (carriage_return) continue;
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || used + 1 >= kAnswerSize) {
      *usable = false;
    } else {
      line[used++] = c;
    }
  }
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
  // On a terminal the box may follow the dots of a pass: give it a line of
  // its own. Once this first write is made, the box counts as drawn.
  if (!Write(output, isatty(output) ? "\n=== " : "=== ")) return 0;
  DrawBox(output, caption, text ? text : "", style);
  // A terminal that echoes the answer ends the prompt's line itself.
  bool echoed = isatty(input) && isatty(output);
  for (;;) {
    Write(output, PromptOf(has_cancel));
    char line[kAnswerSize];
    bool usable;
    int answer = ReadAnswer(input, line, &usable);
    if (answer == kAnswerEnd || !echoed) Write(output, "\n");
    if (answer == kAnswerEnd) return has_cancel ? kIdCancel : kIdOk;
    if (usable && (line[0] == '\0' || IsWord(line, "ok"))) return kIdOk;
    if (usable && has_cancel && IsWord(line, "cancel")) return kIdCancel;
    Write(output, NoAnswerOf(has_cancel));
  }
}

}  // namespace posix

int ShowMessageBox(const char* text, const char* caption, unsigned style) {
  posix::NoteMissingMachineRoot();
  std::fflush(posix::OutputStream());
  std::fflush(stdout);
  return posix::RunMessageBox(text, caption, style, STDIN_FILENO, STDERR_FILENO);
}

}  // namespace os
