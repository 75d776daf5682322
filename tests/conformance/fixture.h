// What the conformance suite needs of the machine behind the seam, done
// without the seam: scratch files and folders, read-only files, registry keys
// with values. One implementation per platform: fixture_win32.cpp under
// Windows (and Wine), fixture_posix.cpp on the emulated machine.
//
// Names are relative: a file name to the scratch folder ("a.ini",
// "sub\\b.dll"), a key name to the scratch key below HKEY_LOCAL_MACHINE
// ("Layout\\Sub"). Both are fresh for each test program run and removed at
// its end.
#ifndef SORVALIN_TESTS_CONFORMANCE_FIXTURE_H
#define SORVALIN_TESTS_CONFORMANCE_FIXTURE_H

#include <string>

namespace fixture {

// Builds the scratch folder and key; on the emulated machine, also the
// machine itself. Runs before the first seam call; false when it failed.
bool SetUpMachine();
void TearDownMachine();

// The Windows path of a scratch file, as the seam takes it ("C:\\...\\a.ini").
std::string FilePath(const std::string& name);
bool MakeFile(const std::string& name, const std::string& bytes);
bool MakeFolder(const std::string& name);
bool MakeReadOnly(const std::string& name);
// Whether the file or folder made under this name still exists.
bool FileExists(const std::string& name);
// Makes the scratch folder the current directory, for relative paths;
// LeaveScratchFolder goes back to the directory before.
bool EnterScratchFolder();
void LeaveScratchFolder();

// The path of a scratch key below HKEY_LOCAL_MACHINE, as DeleteMachineKey
// takes it ("Software\\...\\Layout").
std::string KeyPath(const std::string& name);
bool MakeKey(const std::string& name);
bool SetKeyValue(const std::string& key, const std::string& value_name, const std::string& data);
bool KeyExists(const std::string& name);

// The last component of the program's own file name ("conformance_test.exe").
std::string ProgramBaseName();

}  // namespace fixture

#endif  // SORVALIN_TESTS_CONFORMANCE_FIXTURE_H
