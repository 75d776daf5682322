// What a whole run of the native program costs, next to its floor: each
// iteration starts a program on a fresh emulated machine with 50 layouts
// (files and keys, each key holding one value), answers its two boxes with OK
// on standard input and waits for it to end. Only the run itself is timed;
// making the machine is not.
//
//   small: Tembrisk.inf holds section "files" alone (about 2 KB);
//   large: 4 MB of other sections come first, section "files" last;
//   floor: the program deletion_floor.cpp, which makes the same deletions
//          and nothing else;
//   huge section, 50 keys: section "files" of 50 MB of comments, its 50 keys
//          last; huge section, last key: the same with its last key only,
//          which deletes one layout of the 50.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

void RunWith(benchmark::State& state, const char* program, const std::string& setupFile,
             int first = 1) {
  Rig rig(program, setupFile);
  for (auto _ : state) {
    rig.MakeMachine();
    auto start = std::chrono::steady_clock::now();
    int status = rig.Run();
    auto end = std::chrono::steady_clock::now();
    if (status != 0 || !rig.Emptied(first)) {
      state.SkipWithError("the run did not complete and delete every file and key it lists");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.counters["setup_file_bytes"] = static_cast<double>(setupFile.size());
}

void BM_RunSmallSetupFile(benchmark::State& state) {
  RunWith(state, SORVALIN_PROGRAM, FilesSection());
}
void BM_RunLargeSetupFile(benchmark::State& state) {
  RunWith(state, SORVALIN_PROGRAM, LargeSetupFile(4 * 1024 * 1024));
}
void BM_DeletionFloor(benchmark::State& state) {
  RunWith(state, SORVALIN_DELETION_FLOOR, FilesSection());
}

void BM_RunHugeSectionFiftyKeys(benchmark::State& state) {
  RunWith(state, SORVALIN_PROGRAM, HugeSection(50 * 1000 * 1000, 1));
}
void BM_RunHugeSectionLastKey(benchmark::State& state) {
  RunWith(state, SORVALIN_PROGRAM, HugeSection(50 * 1000 * 1000, kEntries), kEntries);
}

BENCHMARK(BM_RunSmallSetupFile)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeletionFloor)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunLargeSetupFile)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunHugeSectionFiftyKeys)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunHugeSectionLastKey)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
