// The least a console program does: one line to standard output, one line
// read from standard input. Its allocations are the C library's own.
#include <cstdio>

int main() {
  std::printf("Sorvalin baseline\n");
  char line[16];
  if (!std::fgets(line, sizeof line, stdin)) return 1;
  return 0;
}
