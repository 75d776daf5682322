// The operator's messages (messages/messages.h): string-table texts on the
// console in the OEM code page, and in prompt boxes.
#include "messages/messages.h"

#include <cstdio>
#include <cstring>

os::ModuleInstance ProgramInstance;

namespace {

constexpr int CAPTION_SIZE = 80;
constexpr int PROMPT_TEXT_SIZE = 100;
// Covers the stop (0x10), question (0x20) and exclamation (0x30) icons. The information icon,
// 0x40, lies outside it, so adding that icon again changes nothing.
constexpr unsigned STOP_QUESTION_EXCLAMATION_BITS = 0x30;

}  // namespace

int LoadConsoleText(MessageId id, char* out, int limit) {
  // Keeps the load within scratch when a caller's buffer is larger.
  if (limit > MAX_CONSOLE_TEXT) limit = MAX_CONSOLE_TEXT;
  char scratch[MAX_CONSOLE_TEXT];
  // A limit of zero or less skips the load and takes the fallback below.
  int count = limit > 0 ? os::LoadText(ProgramInstance, id, scratch, limit) : 0;
  if (count > 0) {
    os::ConvertToOem(scratch, out);
    return count;
  }
  // Bounded by the fallback's own size, not by limit, so a limit of 5 still yields the whole
  // number.
  return std::snprintf(out, MIN_CONSOLE_TEXT_BUFFER, "Message 0x%x", static_cast<unsigned>(id));
}

void PrintMessageLine(MessageId id) {
  char line[MAX_CONSOLE_TEXT];
  LoadConsoleText(id, line, sizeof line);
  os::PrintOutput("%s\n", line);
}

int ShowPrompt(MessageId id, unsigned style) {
  char caption[CAPTION_SIZE];
  // A missing title must not stop the prompt, so a fixed caption replaces it.
  if (os::LoadText(ProgramInstance, IDS_TITLE, caption, sizeof caption) == 0) {
    std::snprintf(caption, sizeof caption, "%s", "Install");
  }
  char text[PROMPT_TEXT_SIZE];
  if (os::LoadText(ProgramInstance, id, text, sizeof text) == 0) {
    std::snprintf(text, sizeof text, "Message 0X%X", static_cast<unsigned>(id));
  }
  style |= os::kMbTopmost;
  if ((style & STOP_QUESTION_EXCLAMATION_BITS) == 0) style |= os::kMbIconInformation;
  return os::ShowMessageBox(text, caption, style);
}
