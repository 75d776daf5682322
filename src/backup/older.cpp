// The backups already beside the program: the sorvalin-backup-* folders that
// earlier runs made. They are named, so that a newer backup, made after a
// removal and holding nothing of it, is never taken for the undo.
#include <cstdio>
#include <cstring>

#include "backup/list.h"
#include "backup/older.h"
#include "backup/shown_text.h"
#include "backup/text.h"
#include "platform/backup_platform.h"

OlderBackupList OlderBackups;

namespace {

// Must stay in lower case: HasPrefix lowers the letters of the name, not these.
const char PREFIX[] = "sorvalin-backup-";

bool HasPrefix(const char* name) {
  // Compares the 16 characters before the terminator. A shorter name differs at its own
  // terminator, so the loop returns before reading past its end.
  for (size_t i = 0; i + 1 < sizeof PREFIX; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != PREFIX[i]) return false;
  }
  return true;
}

// Reads count digits at text into *number: false when one is not a digit.
bool ReadDigits(const char* text, int count, unsigned long* number) {
  *number = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *number = *number * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  return true;
}

// When a backup's folder was made, as its name says: the date and time of
// sorvalin-backup-YYYYMMDD-HHMMSS, then the number of a "-N" after it (1
// without one). False for a name not of that form.
struct Made {
  unsigned long date;
  unsigned long time;
  unsigned long number;
};
bool ReadMade(const char* name, Made* made) {
  const char* at = name + sizeof PREFIX - 1;
  if (!ReadDigits(at, 8, &made->date) || at[8] != '-' || !ReadDigits(at + 9, 6, &made->time)) {
    return false;
  }
  at += 15;
  made->number = 1;
  if (*at == '\0') return true;
  size_t digits = std::strlen(at + 1);
  return *at == '-' && digits >= 1 && digits <= 9 &&
         ReadDigits(at + 1, static_cast<int>(digits), &made->number);
}

// Whether the folder a comes before b in the list: those named by when
// they were made, newest first, then the others in order of name.
bool ComesBefore(const char* a, const char* b) {
  Made madeA, madeB;
  bool datedA = ReadMade(a, &madeA), datedB = ReadMade(b, &madeB);
  if (datedA != datedB) return datedA;
  if (datedA && madeA.date != madeB.date) return madeA.date > madeB.date;
  if (datedA && madeA.time != madeB.time) return madeA.time > madeB.time;
  if (datedA && madeA.number != madeB.number) return madeA.number > madeB.number;
  return std::strcmp(a, b) < 0;
}

// Keeps the first MAX_OLDER_NAMED names in the order of ComesBefore; counts
// the others.
void Found(const char* name, void*) {
  OlderBackupList& list = OlderBackups;
  if (!HasPrefix(name) || std::strlen(name) >= sizeof list.names[0]) return;
  int at = list.count;
  while (at > 0 && ComesBefore(name, list.names[at - 1])) --at;
  if (at == MAX_OLDER_NAMED) {
    ++list.more;
    return;
  }
  if (list.count == MAX_OLDER_NAMED) {
    ++list.more;
    --list.count;
  }
  std::memmove(list.names[at + 1], list.names[at],
               static_cast<size_t>(list.count - at) * sizeof list.names[0]);
  std::memcpy(list.names[at], name, std::strlen(name) + 1);
  ++list.count;
}

}  // namespace

void FindOlderBackups() {
  std::memset(&OlderBackups, 0, sizeof OlderBackups);
  char pattern[FILE_PATH_SIZE];
  int length = std::snprintf(pattern, sizeof pattern, "%s%s*", ProgramDirectory, PREFIX);
  if (length < 0 || length >= static_cast<int>(sizeof pattern)) {
    OlderBackups.error = os::kErrorFilenameExcedRange;
    return;
  }
  OlderBackups.error = os::ForEachFolder(pattern, Found, nullptr);
}

void ForEachOlderBackupLine(void (*emit)(const char* line, void* context), void* context) {
  LineSink sink = {emit, context};
  if (OlderBackups.error != os::kErrorSuccess) {
    char error[ERROR_SHOWN_SIZE];
    ShowError(error, OlderBackups.error);
    EmitLine(sink, LIST_LINE_SIZE,
             "Could not look for older backups beside sorvalin-backup.exe (%s): keep "
             "every sorvalin-backup-* folder made before sorvalin.exe ran.",
             error);
  }
  if (OlderBackups.count == 0) return;
  emit(
      "Older backups stand beside sorvalin-backup.exe. A newer backup never replaces an older "
      "one: the one made before sorvalin.exe ran holds its undo, and must be kept.",
      context);
  for (int i = 0; i < OlderBackups.count; ++i) {
    EmitLine(sink, LIST_LINE_SIZE, "older backup <%s%s>", ProgramDirectory, OlderBackups.names[i]);
  }
  if (OlderBackups.more > 0) {
    EmitLine(sink, LIST_LINE_SIZE, "and %d more older backups, not named here", OlderBackups.more);
  }
}
