// The floor of a run's cost: a program that makes the deletions a run of
// bench::kEntries entries makes, and nothing else. For each entry it unlinks
// the layout file, then the value of the layout key and the key's directory,
// each by its full host path below SORVALIN_MACHINE_ROOT.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "bench_machine.h"

namespace {

bool Format(char* path, size_t size, const char* root, const char* format, int entry,
            const char* tail) {
  int used = std::snprintf(path, size, "%s/", root);
  if (used < 0 || static_cast<size_t>(used) >= size) return false;
  int more = std::snprintf(path + used, size - used, format, entry);
  if (more < 0 || static_cast<size_t>(used + more) >= size) return false;
  int last = std::snprintf(path + used + more, size - used - more, "%s", tail);
  return last >= 0 && static_cast<size_t>(used + more + last) < size;
}

}  // namespace

int main() {
  const char* root = std::getenv("SORVALIN_MACHINE_ROOT");
  if (!root) return 2;
  char path[4096];
  int failed = 0;
  for (int i = 1; i <= bench::kEntries; ++i) {
    if (!Format(path, sizeof path, root, bench::kSystemFile, i, "") || unlink(path) != 0) ++failed;
  }
  for (int i = 1; i <= bench::kEntries; ++i) {
    if (!Format(path, sizeof path, root, bench::kLayoutKey, i, "/Layout File") ||
        unlink(path) != 0) {
      ++failed;
    }
    if (!Format(path, sizeof path, root, bench::kLayoutKey, i, "") || rmdir(path) != 0) ++failed;
  }
  return failed == 0 ? 0 : 1;
}
