// What a whole run of the native program costs, next to its floor: each
// run starts a program on a fresh emulated machine with 50 layouts (files and
// keys, each key holding one value), answers its two boxes with OK on
// standard input and waits for it to end. Only the run itself is timed;
// making the machine is not.
//
//   small: Tembrisk.inf holds section "files" alone (about 2 KB);
//   floor: the program deletion_floor.cpp, which makes the same deletions
//          and nothing else;
//   large: 4 MB of other sections come first, section "files" last;
//   fifty: section "files" of 50 MB of comments, its 50 keys last;
//   last:  the same with its last key only, which deletes one layout of the
//          50.
//
//   run_cost_bench ROUNDS
//
// Each round runs every kind once, in an order shuffled afresh each round, so
// that a change in the machine's load weighs on all of them alike and the
// times of one round can be held against each other. Prints one line a kind:
// its name, the bytes of its Tembrisk.inf and its time of each round in
// milliseconds; exits with 1 when a run fails or leaves what it should have
// deleted.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_machine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using bench::kEntries;

std::string Name(const char* format, int i) {
  char text[256];
  std::snprintf(text, sizeof text, format, i);
  return text;
}

std::string FilesSection(int first = 1, const char* header = "[files]\r\n") {
  std::string text = header;
  for (int i = first; i <= kEntries; ++i) {
    text += Name("mrdl%02d.dll", i) + "=" + Name("d0%02d0409", i) + ", Meridale layout\r\n";
  }
  return text;
}

std::string LargeSetupFile(size_t bytes) {
  std::string text = "[version]\r\nsignature=\"$Windows NT$\"\r\n[strings]\r\n";
  for (int i = 0; text.size() < bytes; ++i) {
    text += Name("Layout%06d", i) + "=\"Meridale layout description, some sixty characters\"\r\n";
  }
  return text + FilesSection();
}

// Section "files" of bytes of comments, then the keys of entries first to
// kEntries.
std::string HugeSection(size_t bytes, int first) {
  std::string text = "[files]\r\n";
  const std::string comment = "; Meridale keyboard layouts, a comment of some sixty characters\r\n";
  text.reserve(bytes + 4096);
  while (text.size() < bytes) text += comment;
  return text + FilesSection(first, "");
}

void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// A program folder with its Tembrisk.inf, and a machine root made afresh for
// every run.
class Rig {
 public:
  Rig(const char* program, const std::string& setupFile) {
    char pattern[] = "/tmp/sorvalin-bench-XXXXXX";
    base_ = mkdtemp(pattern);
    fs::create_directories(base_ / "program");
    program_ = base_ / "program" / "sorvalin";
    fs::copy_file(program, program_);
    WriteFile(base_ / "program" / "Tembrisk.inf", setupFile);
    WriteFile(base_ / "answers", "ok\nok\n");
    root_ = base_ / "machine";
    environment_ = "SORVALIN_MACHINE_ROOT=" + root_.string();
  }
  ~Rig() { fs::remove_all(base_); }

  void MakeMachine() {
    fs::remove_all(root_);
    for (int i = 1; i <= kEntries; ++i) {
      fs::path file = root_ / Name(bench::kSystemFile, i);
      fs::path key = root_ / Name(bench::kLayoutKey, i);
      fs::create_directories(file.parent_path());
      WriteFile(file, "MZ keyboard layout");
      fs::create_directories(key);
      WriteFile(key / bench::kLayoutValue, "KBD.DLL");
    }
  }

  // Runs the program once; its exit status, or -1.
  int Run() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string answers = (base_ / "answers").string();
    posix_spawn_file_actions_addopen(&actions, 0, answers.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = program_.string();
    char* argv[] = {program.data(), nullptr};
    char* envp[] = {environment_.data(), nullptr};
    pid_t child;
    int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // Whether the files and keys of entries first to kEntries are gone, and
  // those before them are still there.
  bool Emptied(int first) const {
    for (int i = 1; i <= kEntries; ++i) {
      bool kept = i < first;
      if (fs::exists(root_ / Name(bench::kSystemFile, i)) != kept) return false;
      if (fs::exists(root_ / Name(bench::kLayoutKey, i)) != kept) return false;
    }
    return true;
  }

 private:
  fs::path base_, program_, root_;
  std::string environment_;
};

struct Kind {
  const char* name;
  const char* program;
  std::string setupFile;
  int first;  // the first entry the run deletes
  double* milliseconds;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc == 2 ? std::atoi(argv[1]) : 0;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: %s ROUNDS\n", argv[0]);
    return 2;
  }
  std::vector<double> times(5 * static_cast<size_t>(rounds));
  Kind kinds[] = {
      {"small", SORVALIN_PROGRAM, FilesSection(), 1, &times[0]},
      {"floor", SORVALIN_DELETION_FLOOR, FilesSection(), 1, &times[rounds]},
      {"large", SORVALIN_PROGRAM, LargeSetupFile(4 * 1024 * 1024), 1, &times[2 * rounds]},
      {"fifty", SORVALIN_PROGRAM, HugeSection(50 * 1000 * 1000, 1), 1, &times[3 * rounds]},
      {"last", SORVALIN_PROGRAM, HugeSection(50 * 1000 * 1000, kEntries), kEntries,
       &times[4 * rounds]},
  };
  std::vector<std::unique_ptr<Rig>> rigs;
  for (const Kind& kind : kinds)
    rigs.push_back(std::make_unique<Rig>(kind.program, kind.setupFile));
  int order[] = {0, 1, 2, 3, 4};
  std::mt19937 shuffler(14);
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(std::begin(order), std::end(order), shuffler);
    for (int k : order) {
      rigs[k]->MakeMachine();
      auto start = std::chrono::steady_clock::now();
      int status = rigs[k]->Run();
      auto end = std::chrono::steady_clock::now();
      if (status != 0 || !rigs[k]->Emptied(kinds[k].first)) {
        std::fprintf(stderr,
                     "%s: the run did not complete and delete every file and key it lists\n",
                     kinds[k].name);
        return 1;
      }
      kinds[k].milliseconds[round] = std::chrono::duration<double, std::milli>(end - start).count();
    }
  }
  for (const Kind& kind : kinds) {
    std::printf("%s %zu", kind.name, kind.setupFile.size());
    for (int round = 0; round < rounds; ++round) std::printf(" %.4f", kind.milliseconds[round]);
    std::printf("\n");
  }
  return 0;
}
