// The fuzz targets' platform (fuzz_platform.cpp): the setup file it serves and
// what the program asked of it.
#ifndef SORVALIN_TESTS_FUZZ_FUZZ_PLATFORM_H
#define SORVALIN_TESTS_FUZZ_FUZZ_PLATFORM_H

#include <cstddef>

namespace fuzz {

// The program's file name; its setup file is Tembrisk.inf beside it.
extern const char kProgramFileName[];
extern const char kSetupFilePath[];

struct SetupFile {
  // The bytes of Tembrisk.inf, read with the emulated profile reader.
  const char* bytes = "";
  size_t length = 0;
  // The buffer and size of the last key-list query (key null).
  const char* keyListBuffer = nullptr;
  unsigned keyListSize = 0;
};
extern SetupFile setupFile;

}  // namespace fuzz

#endif  // SORVALIN_TESTS_FUZZ_FUZZ_PLATFORM_H
