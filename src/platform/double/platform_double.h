// A scripted stand-in for the Windows machine, for unit tests: each service
// answers from the state below and records its call in order.
#ifndef SORVALIN_PLATFORM_DOUBLE_PLATFORM_DOUBLE_H
#define SORVALIN_PLATFORM_DOUBLE_PLATFORM_DOUBLE_H

#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace test_double {

// One setup file as the profile service sees it.
struct ProfileFile {
  bool hasFilesSection = true;
  // The keys of section "files" in file order, with their values.
  std::vector<std::pair<std::string, std::string>> entries;
};

struct Machine {
  // GetProgramFileName answers with this text, cut as Windows cuts it;
  // programFileNameFails makes it return 0.
  std::string programFileName = "C:\\Sorvalin\\sorvalin.exe";
  bool programFileNameFails = false;

  // Setup files by path.
  std::map<std::string, ProfileFile> profiles;

  // The string table; missing ids load nothing.
  std::map<unsigned, std::string> strings;

  // Buttons the boxes answer, in order; IDOK once they run out.
  std::deque<int> boxAnswers;

  // The console title; titleReadable false makes SaveConsoleTitle fail.
  std::string consoleTitle = "Command Prompt";
  bool titleReadable = true;

  // GetSystemDirectoryPath answers with this text (Win32 rules for a small
  // buffer); systemDirectoryFails makes it return 0.
  std::string systemDirectory = "C:\\WINDOWS\\system32";
  bool systemDirectoryFails = false;

  // Files that exist, by full path; RemoveFile removes them.
  std::set<std::string> files;
  // Keys under HKEY_LOCAL_MACHINE, with the code their deletion returns; a
  // key that is deleted with 0 is gone.
  std::map<std::string, long> keys;

  // Everything written to standard output, as the program wrote it.
  std::string output;
  // Every call, in order, e.g. "RemoveFile(C:\WINDOWS\system32\a.dll)"; a
  // PrintOutput call with the text it wrote, e.g. "PrintOutput(.)".
  std::vector<std::string> calls;

  // Calls whose text starts with prefix.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const;
  // Position of the first call starting with prefix; -1 when none.
  int FirstCall(const std::string& prefix) const;
};

// The machine the services answer from; Reset gives a fresh one with the
// program's own string table.
Machine& machine();
void Reset();

}  // namespace test_double

#endif  // SORVALIN_PLATFORM_DOUBLE_PLATFORM_DOUBLE_H
