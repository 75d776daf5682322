// Helpers that give each unit test a fresh process: the program's
// process-wide storage cleared and a fresh scripted machine.
#ifndef SORVALIN_TESTS_UNIT_PROGRAM_STATE_H
#define SORVALIN_TESTS_UNIT_PROGRAM_STATE_H

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/double/machine.h"
#include "platform/platform.h"

// Clears ProgramDirectory, SetupFilePath, the table and ProgramInstance, and
// resets the machine.
void ResetProgramState();

// A machine whose program lives in C:\Sorvalin with this setup file.
void InstallSetupFile(const std::vector<std::pair<std::string, std::string>>& entries);

// Files of these paths, and a key of this path under HKEY_LOCAL_MACHINE.
void AddFiles(const std::vector<std::string>& paths);
void AddKey(const std::string& path);
// Whether the key of path is there (as it was added).
bool HasKey(const std::string& path);

// The first argument (the path) of each call of service, in order.
std::vector<std::string> PathsGiven(const std::string& service);

const char kSetupFile[] = "C:\\Sorvalin\\Tembrisk.inf";

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProgramState(); }
  test_double::Machine& machine() const { return test_double::machine(); }
};

#endif  // SORVALIN_TESTS_UNIT_PROGRAM_STATE_H
