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
const char* PromptOf(bool hasCancel) {
  return hasCancel ? "[ OK ] [ Cancel ]  Enter = OK, type cancel = Cancel: "
                   : "[ OK ]  Enter = OK: ";
}

const char* NoAnswerOf(bool hasCancel) {
  return hasCancel ? "Not an answer: press Enter or type ok for OK, type cancel for Cancel.\n"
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

// Keeps c in line unless the line is full, which cuts it.
void Keep(char* line, size_t* used, char c, bool* cut) {
  if (*used + 1 >= kAnswerSize) {
    *cut = true;
    return;
  }
  line[(*used)++] = c;
}

// Reads one line into line: its bytes, a '?' for each control character, cut
// short when it does not fit. It is usable when it fits and holds no control
// character, but for a CR at its end.
int ReadAnswer(int input, char* line, bool* usable, bool* cut) {
  size_t used = 0;
  bool any = false, carriageReturn = false;
  *usable = true;
  *cut = false;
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
    if (carriageReturn) {
      *usable = false;
      Keep(line, &used, '?', cut);
    }
    carriageReturn = c == '\r';
    if (carriageReturn) continue;
    unsigned char byte = static_cast<unsigned char>(c);
    bool control = byte < 0x20 || byte == 0x7F;
    if (control) *usable = false;
    Keep(line, &used, control ? '?' : c, cut);
  }
  if (*cut) *usable = false;
  line[used] = '\0';
  return kAnswerLine;
}

// Whether the line is word (either case), spaces around it let be; the
// empty word is a line of spaces alone, or nothing.
bool IsWord(const char* line, const char* word) {
  while (*line == ' ') ++line;
  for (; *word; ++line, ++word) {
    char c = *line;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != *word) return false;
  }
  while (*line == ' ') ++line;
  return *line == '\0';
}

// What follows the prompt once a line or the end of input is read. Input that
// is no terminal is written out, so that a transcript shows it: the line, or
// what the end of input answered. Then a line end, unless a terminal's echo
// of the answer ended the line.
void WriteAnswer(int output, int answer, const char* line, bool cut, bool hasCancel,
                 bool inputIsTerminal, bool echoed) {
  if (!inputIsTerminal && answer == kAnswerEnd) {
    Write(output, hasCancel ? "(end of input: Cancel)" : "(end of input: OK)");
  } else if (!inputIsTerminal) {
    Write(output, line);
    if (cut) Write(output, "...");
  }
  if (answer == kAnswerEnd || !echoed) Write(output, "\n");
}

}  // namespace

int RunMessageBox(const char* text, const char* caption, unsigned style, int input, int output) {
  unsigned buttons = style & kMbButtonMask;
  if (buttons != kMbOk && buttons != kMbOkCancel) return 0;
  bool hasCancel = buttons == kMbOkCancel;
  // Once this first write is made, the box counts as drawn.
  if (!Write(output, "=== ")) return 0;
  DrawBox(output, caption, text ? text : "", style);
  bool inputIsTerminal = isatty(input) == 1;
  bool echoed = inputIsTerminal && isatty(output) == 1;
  for (;;) {
    Write(output, PromptOf(hasCancel));
    char line[kAnswerSize];
    bool usable, cut;
    int answer = ReadAnswer(input, line, &usable, &cut);
    WriteAnswer(output, answer, line, cut, hasCancel, inputIsTerminal, echoed);
    if (answer == kAnswerEnd) return hasCancel ? kIdCancel : kIdOk;
    if (usable && IsWord(line, "")) return kIdOk;
    if (usable && IsWord(line, "ok")) return kIdOk;
    if (usable && hasCancel && IsWord(line, "cancel")) return kIdCancel;
    Write(output, NoAnswerOf(hasCancel));
  }
}

}  // namespace posix

int ShowMessageBox(const char* text, const char* caption, unsigned style) {
  posix::NoteMissingMachineRoot();
  std::fflush(stdout);
  posix::StartErrorLine();
  return posix::RunMessageBox(text, caption, style, STDIN_FILENO, STDERR_FILENO);
}

}  // namespace os
