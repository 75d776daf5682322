// The backups already beside the program: the sorvalin-backup-* folders that
// earlier runs made. They are named, so that a newer backup, made after a
// removal and holding nothing of it, is never taken for the undo.
#include <cstdio>
#include <cstring>

#include "backup/backup.h"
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

// Keeps the first MAX_OLDER_NAMED names in order of name; counts the others.
void Found(const char* name, void*) {
  OlderBackupList& list = OlderBackups;
  if (!HasPrefix(name) || std::strlen(name) >= sizeof list.names[0]) return;
  // An insertion sort: walks back from the end to the place that keeps the names in order.
  int at = list.count;
  while (at > 0 && std::strcmp(list.names[at - 1], name) > 0) --at;
  if (at == MAX_OLDER_NAMED) {
    ++list.more;
    return;
  }
  // The last name gives way before the move, which keeps memmove inside the array. With 20 names
  // and a new one for slot 5, count drops to 19 and the 14 names in slots 5 to 18 move to 6 to 19.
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
    // Recorded as a listing error, so that the list says the search failed instead of implying
    // that there are no older backups.
    OlderBackups.error = os::kErrorPathNotFound;
    return;
  }
  OlderBackups.error = os::ForEachFolder(pattern, Found, nullptr);
}

void ForEachOlderBackupLine(void (*emit)(const char* line, void* context), void* context) {
  char line[LIST_LINE_SIZE];
  // Does not end the function: names found before the listing failed are still printed below.
  if (OlderBackups.error != 0) {
    std::snprintf(line, sizeof line,
                  "Could not look for older backups beside sorvalin-backup.exe (error %ld): keep "
                  "every sorvalin-backup-* folder made before sorvalin.exe ran.",
                  OlderBackups.error);
    emit(line, context);
  }
  if (OlderBackups.count == 0) return;
  emit(
      "Older backups stand beside sorvalin-backup.exe. A newer backup never replaces an older "
      "one: the one made before sorvalin.exe ran holds its undo, and must be kept.",
      context);
  for (int i = 0; i < OlderBackups.count; ++i) {
    std::snprintf(line, sizeof line, "older backup <%s%s>", ProgramDirectory,
                  OlderBackups.names[i]);
    emit(line, context);
  }
  if (OlderBackups.more > 0) {
    std::snprintf(line, sizeof line, "and %d more older backups, not named here",
                  OlderBackups.more);
    emit(line, context);
  }
}
